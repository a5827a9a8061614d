/*
 * Tests the day list, from its filling function to its panel. FillDayList fills a DayGrid from
 * store::Query for one day and filter, newest row first, and DisplayDate, CountDay, SummaryLine
 * and LayoutInfoPanel build its cells, counts, summary line and info panel size. DayListPanel
 * reads rows and counts on a worker: only the newest of several requests reaches the grid, a
 * failed reading keeps the rows, and a selection asked for early waits for the rows. The fixture's
 * db comes from OpenNewsFile, and a row inserted without a pubdate lists under 2009-5-2. Panel
 * tests wait with shown() before checking any cell, as the grid fills later.
 */
#include "daylist/day_grid.h"
#include "daylist/day_grid_view.h"
#include "daylist/day_list.h"
#include "daylist/day_list_panel.h"
#include "daylist/day_summary.h"
#include "daylist/search_box.h"
#include "store/kept_copies.h"
#include "store/query.h"
#include "store/search.h"
#include "support/event_wait.h"
#include "support/fake_prompts.h"
#include "support/news_fixture.h"
#include "ui_common/pictures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::daylist;

class DayListTest : public ::testing::Test, protected test::OpenNewsFile {
protected:
    // The date and summary texts expected below are in this locale's forms.
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        query.setDatabase(&db);
    }
    /// Waits until the rows the panel was asked for are in its grid.
    static bool shown(const DayListPanel& panel) {
        // Returns false if the panel is still filling when waitFor's default wait runs out.
        return test::waitFor([&] { return !panel.isFilling(); });
    }
    static std::vector<QString> titlesOf(const DayListPanel& panel) {
        std::vector<QString> titles;
        for (int r = 0; r < panel.grid->model()->rowCount(); ++r)
            titles.push_back(panel.grid->model()->cellText(ColTitle, r));
        return titles;
    }
    // The hooks take a string callback that does nothing, the fake prompts, and the window's day,
    // which is 2009-5-2 here and is the day named in every summary line whatever day was counted.
    void attach(DayListPanel& panel) {
        panel.setDatabase(&db);
        panel.setHooks({[](const QString&) {}, &prompts, [] { return QStringLiteral("2009-5-2"); }});
    }
    store::Query query;
    DayGrid grid;
    test::FakePrompts prompts;
};

TEST_F(DayListTest, ListsTheDayNewestFirstWithItsCells) {
    test::insertRow(db, {.title = "old read", .pubdate = "2009-05-02 08:30", .readed = 1, .flag = 2});
    test::insertRow(db, {.title = "half a minute past midnight", .pubdate = "2009-05-02 00:00:30", .readed = 1});
    test::insertRow(db, {.link = "http://x/null", .pubdate = "", .nullTitle = true, .nullSource = true});
    test::insertRow(db, {.title = "deleted", .del = 1});
    test::insertRow(db, {.title = "folder", .pubdate = "", .imageindex = 0});
    test::insertRow(db, {.title = "odd flag", .flag = 7});
    const long long newest = test::insertRow(db, {.title = "新闻", .link = "http://x/new", .source = "chinaz"});

    // The deleted row and the two rows with an empty pubdate are left out, leaving four; they come
    // in descending id order, newest inserted first, so the 08:30 row is last and its serial is 4.
    FillDayList(query, grid, "2009-5-2");
    const DayGridModel& m = *grid.model();
    ASSERT_EQ(m.rowCount(), 4);
    EXPECT_EQ(grid.selectedRow(), -1);
    EXPECT_EQ(m.cellText(ColTitle, 0), "新闻");
    EXPECT_EQ(m.cellInt(ColSerial, 0), 1);
    EXPECT_EQ(m.cellInt(ColId, 0), newest);
    EXPECT_EQ(m.cellText(ColLink, 0), "http://x/new");
    EXPECT_EQ(m.cellText(ColSource, 0), "chinaz");
    EXPECT_EQ(m.cellText(ColTime, 0), "2009/5/2") << "the short date, no time at midnight";
    // A bold title marks an unread row, read being readed 0.
    EXPECT_TRUE(m.cellBold(ColTitle, 0));
    EXPECT_EQ(m.cellInt(ColFlag, 1), 7);
    EXPECT_TRUE(ui::GridPicture(m.cellInt(ColFlag, 1)).isNull()) << "a flag outside 0 to 3 shows no picture";
    EXPECT_EQ(m.cellText(ColTime, 2), "2009/5/2 00:00:30") << "the time as stored, seconds included";
    EXPECT_EQ(m.cellText(ColTitle, 3), "old read");
    EXPECT_FALSE(m.cellBold(ColTitle, 3));
    EXPECT_EQ(m.cellInt(ColRead, 3), 1);
    EXPECT_EQ(m.cellInt(ColFlag, 3), 2);
    EXPECT_EQ(m.cellText(ColTime, 3), "2009/5/2 08:30:00");
    EXPECT_EQ(m.cellInt(ColSerial, 3), 4);

    FillDayList(query, grid, "2009-5-3");
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

TEST(DisplayDate, TheShortDateAndATimeOtherThanMidnight) {
    // A date alone or a midnight time gives only the short date; any other valid time is added; an
    // impossible hour or a time without seconds gives the date alone; a bad month or day, or a
    // date without zero padding, gives an empty text.
    const std::pair<QString, QString> cases[] = {
        {"2009-05-02", "2009/5/2"},
        {"2009-05-02 00:00:00", "2009/5/2"},
        {"2009-05-02 10:20:30", "2009/5/2 10:20:30"},
        {"2009-05-03 10:20:30", "2009/5/3 10:20:30"},
        {"2009-05-02 25:00:00", "2009/5/2"},
        {"2009-05-02 10:20", "2009/5/2"},
        {"2009-13-02", ""},
        {"2009-02-30", ""},
        {"2009-5-2", ""},
        {"", ""},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(DisplayDate(stored), shown) << stored.toStdString();
}

TEST_F(DayListTest, NullTitleTimeAndSourceAreEmptyCells) {
    // A row whose date is missing belongs to no day; one with a day but no title or source still lists.
    test::insertRow(db, {.nullTitle = true, .nullSource = true});
    FillDayList(query, grid, "2009-5-2");
    ASSERT_EQ(grid.model()->rowCount(), 1);
    EXPECT_EQ(grid.model()->cellText(ColTitle, 0), "");
    // Bold because the row is unread.
    EXPECT_TRUE(grid.model()->cellBold(ColTitle, 0));
    EXPECT_EQ(grid.model()->cellText(ColSource, 0), "");
}

TEST_F(DayListTest, FiltersNarrowTheList) {
    test::insertRow(db, {.title = "fav", .flag = 3});
    test::insertRow(db, {.title = "imp", .readed = 1, .flag = 2});
    test::insertRow(db, {.title = "plain"});
    using store::ItemFilter;
    struct Case {
        ItemFilter filter;
        std::vector<QString> titles;
    };
    // A favourite is flag 3 and an important row flag 2; Read and Unread go by readed; the rows of
    // each come in descending id order.
    const Case cases[] = {{ItemFilter::Favourite, {"fav"}},
                          {ItemFilter::Important, {"imp"}},
                          {ItemFilter::Read, {"imp"}},
                          {ItemFilter::Unread, {"plain", "fav"}},
                          {ItemFilter::All, {"plain", "imp", "fav"}}};
    for (const auto& c : cases) {
        FillDayList(query, grid, "2009-5-2", c.filter);
        std::vector<QString> got;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            got.push_back(grid.model()->cellText(ColTitle, r));
        EXPECT_EQ(got, c.titles) << static_cast<int>(c.filter);
    }
}

TEST_F(DayListTest, AFailingStatementLeavesTheGridAsItWas) {
    test::insertRow(db, {});
    FillDayList(query, grid, "2009-5-2");
    // With the database closed the statement fails, and the grid must still hold the one row of
    // the fill before, so it is changed only after a successful reading.
    db.close();
    EXPECT_THROW(FillDayList(query, grid, "2009-5-2"), store::StoreError);
    EXPECT_EQ(grid.model()->rowCount(), 1);
}

TEST_F(DayListTest, SummaryCountsAndLines) {
    test::insertRow(db, {.readed = 1, .flag = 2});
    test::insertRow(db, {.flag = 3});
    test::insertRow(db, {});
    test::insertRow(db, {.flag = 3, .del = 1});
    DayCounts c;
    // The deleted favourite is not counted: of the three rows left, two are unread, one has flag 2
    // and one has flag 3.
    CountDay(query, "2009-5-2", c);
    EXPECT_EQ(c.total, 3);
    EXPECT_EQ(c.unread, 2);
    EXPECT_EQ(c.important, 1);
    EXPECT_EQ(c.favourite, 1);

    // The full line shows read as total less unread, here 3 - 2 = 1, after the total and the
    // unread count.
    const std::pair<SummaryMode, QString> lines[] = {
        {FullSummary,
         "【<B>2009-5-2</B>】日共有新闻：<B><FONT color=\"#0000FF\">3</FONT></B>条；其中未读：<B>2</B>条；已读："
         "<B><FONT color=\"#008080\">1</FONT></B>条；重点关注：<B><FONT color=\"#800000\">1</FONT></B>条;已收藏："
         "<B><FONT color=\"#008000\">1</FONT></B>条"},
        {UnreadOnly, "【<B>2009-5-2</B>】日共有未读新闻：<B>2</B>条"},
        {ReadOnly, "【<B>2009-5-2</B>】日共有已读新闻：<B><FONT color=\"#008080\">1</FONT></B>条"},
        {ImportantOnly, "【<B>2009-5-2</B>】日共有重点新闻：<B><FONT color=\"#800000\">1</FONT></B>条"},
        {FavouriteOnly, "【<B>2009-5-2</B>】日共有收藏新闻：<B><FONT color=\"#008000\">1</FONT></B>条"},
    };
    for (const auto& [mode, line] : lines)
        EXPECT_EQ(SummaryLine("2009-5-2", c, mode), line) << mode;
    // A mode of value 4 gives a null string rather than a line.
    EXPECT_TRUE(SummaryLine("2009-5-2", c, static_cast<SummaryMode>(4)).isNull());

    DayCounts empty;
    // A day with no rows gives zero in every count, and the line still names the day.
    CountDay(query, "2009-6-1", empty);
    EXPECT_EQ(SummaryLine("2009-6-1", empty, FullSummary),
              "【<B>2009-6-1</B>】日共有新闻：<B><FONT color=\"#0000FF\">0</FONT></B>条；其中未读：<B>0</B>条；已读："
              "<B><FONT color=\"#008080\">0</FONT></B>条；重点关注：<B><FONT color=\"#800000\">0</FONT></B>条;已收藏："
              "<B><FONT color=\"#008000\">0</FONT></B>条");
}

TEST(LayoutInfoPanel, TitleColumnFollowsTheGridWidth) {
    // The title column takes the grid width less 415, at least 8: 1000 gives 585 and 800 gives
    // 385, while 423 and 300 both give 8; the panel is then 390 wider than the title column.
    const std::pair<int, int> cases[] = {{1000, 585}, {800, 385}, {423, 8}, {300, 8}};
    for (const auto& [width, title] : cases) {
        QWidget parent;
        DayGrid grid(&parent);
        QWidget panel(&parent);
        panel.resize(10, 19);
        grid.setGeometry(0, 0, width, 200);
        LayoutInfoPanel(grid, panel);
        EXPECT_EQ(grid.columnWidth(ColTitle), title) << width;
        EXPECT_EQ(panel.width(), 50 + 30 + 30 + title + 140 + 140) << width;
        EXPECT_EQ(panel.x(), -2);
        EXPECT_EQ(panel.y(), 180);
    }
}

// Pictures 0 to 3 must be 16 by 16 with more than 40 visible pixels each; 4 and -1 give a null
// picture.
TEST(GridPictures, TheFourPicturesAreNeverMissing) {
    for (int i = 0; i < 4; ++i) {
        const QImage img = ui::GridPicture(i).toImage();
        ASSERT_EQ(img.size(), QSize(16, 16)) << i;
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(opaque, 40) << "picture " << i << " is blank";
    }
    EXPECT_TRUE(ui::GridPicture(4).isNull());
    EXPECT_TRUE(ui::GridPicture(-1).isNull());
}

// The favourites drop reaches the list only through the panel: the selected row's
// item, and the row of a filed item shown as a favourite.
TEST_F(DayListTest, ThePanelNamesTheSelectedItemAndMarksAFiledOne) {
    DayListPanel panel;
    panel.setDatabase(&db);
    panel.setHooks({[](const QString&) {}, &prompts, [] { return QStringLiteral("2009-5-2"); }});
    const long long older = test::insertRow(db, {.title = "older"});
    const long long newer = test::insertRow(db, {.title = "newer"});
    panel.showList("2009-5-2");
    ASSERT_TRUE(shown(panel));
    // Row 1 holds the older item because rows come newest first.
    EXPECT_THROW(panel.selectedItemId(), GridIndexError) << "no row selected";
    panel.grid->selectRow(1);
    EXPECT_EQ(panel.selectedItemId(), older);

    const DayGridModel& m = *panel.grid->model();
    // The same panel is used throughout, so each marked flag stays: after the newer item only row
    // 0 is a favourite, after the older one both are.
    const std::pair<long long, std::vector<int>> cases[] = {
        {-5, {0, 0}},                   // not listed: nothing changes
        {newer, {store::Favourite, 0}}, // a row other than the selected one
        {older, {store::Favourite, store::Favourite}},
    };
    for (const auto& [id, flags] : cases) {
        panel.markFiled(id);
        EXPECT_EQ((std::vector<int>{m.cellInt(ColFlag, 0), m.cellInt(ColFlag, 1)}), flags) << id;
    }
}

// The full-text scope finds items by words of their kept copies as well as by their
// titles, each copy hit with its passage as the title's tooltip; the title scope
// finds titles only.
TEST_F(DayListTest, FullTextSearchFindsWordsOfKeptCopiesWithTheirPassage) {
    DayListPanel panel;
    panel.setDatabase(&db);
    panel.setHooks({[](const QString&) {}, &prompts, [] { return QStringLiteral("2009-5-2"); }});
    // The kept copies table exists before a copy is stored, and the search index is made after the
    // rows are in, so it covers both.
    store::EnsureKeptCopies(db);
    const long long kept =
        test::insertRow(db, {.title = "收录指南", .pubdate = "2009-05-01", .flag = 3, .imageindex = 1});
    store::StoreCopy(db, {kept, "2026-12-13 10:00:00", "http://x/", "收录指南", "",
                          "开头的话。百度蜘蛛抓取频率与服务器有关。Sitemap files help crawlers.", ""});
    test::insertRow(db, {.title = "蜘蛛池的新闻", .pubdate = "2009-05-03"});
    store::EnsureSearchIndex(db);
    struct Case {
        SearchScope scope;
        const char* wanted;
        std::vector<QString> titles;
        QString passage; // in the first row's tooltip
    };
    // The two items are dated 2009-05-01 and 2009-05-03, so a search reaches beyond the day shown;
    // an empty passage makes the tooltip check below pass for any tooltip.
    const Case cases[] = {
        {SearchScope::FullText, "百度蜘蛛", {"收录指南"}, "百度蜘蛛抓取"},
        {SearchScope::FullText, "sitemap", {"收录指南"}, "Sitemap files"},
        {SearchScope::FullText, "蜘蛛", {"蜘蛛池的新闻", "收录指南"}, ""}, // newest first; a title hit has no passage
        {SearchScope::Titles, "百度蜘蛛", {}, ""},
        {SearchScope::Titles, "蜘蛛", {"蜘蛛池的新闻"}, ""},
    };
    for (const auto& c : cases) {
        panel.setSearchScope(c.scope);
        panel.showSearch(c.wanted);
        ASSERT_TRUE(shown(panel));
        const DayGridModel& m = *panel.grid->model();
        std::vector<QString> titles;
        for (int r = 0; r < m.rowCount(); ++r)
            titles.push_back(m.cellText(ColTitle, r));
        EXPECT_EQ(titles, c.titles) << c.wanted;
        if (!titles.empty()) {
            EXPECT_TRUE(m.index(0, ColTitle).data(Qt::ToolTipRole).toString().contains(c.passage)) << c.wanted;
        }
        // The line counts the rows found, such as 2 for the full-text search of 蜘蛛.
        EXPECT_EQ(panel.infoLabel->text(), QStringLiteral("共找到 %1 条").arg(c.titles.size())) << c.wanted;
    }
    panel.setSearchScope(SearchScope::FullText);
    panel.showSearch("蜘蛛");
    ASSERT_TRUE(shown(panel));
    // Row 1 is the kept item, whose passage must contain the words searched for.
    EXPECT_TRUE(panel.grid->model()->index(1, ColTitle).data(Qt::ToolTipRole).toString().contains("蜘蛛"))
        << "a short text's passage comes from reading the copy";
}

// The scope sits inside the field and takes no focus: the keyboard reaches it from
// the field.
TEST(SearchBoxKeys, AltDownInTheFieldChoosesTheScope) {
    SearchBox box;
    box.show();
    // The box is shown and made the active window, so the key clicks below reach it.
    QApplication::setActiveWindow(&box);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    auto* scope = box.findChild<QComboBox*>(QStringLiteral("edtSearchScope"));
    ASSERT_NE(scope, nullptr);
    QTest::keyClick(&box, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(test::waitFor([&] { return scope->view()->isVisible(); }));
    // One Down from the starting entry followed by Return must choose FullText, so FullText is the
    // entry after the one the box starts with.
    QTest::keyClick(scope->view(), Qt::Key_Down);
    QTest::keyClick(scope->view(), Qt::Key_Return);
    EXPECT_EQ(box.scope(), SearchScope::FullText);
    EXPECT_EQ(box.placeholderText(), "搜索全文");
}

// The list's menu by keyboard: Shift+F10 as well as the menu key, under the row.
TEST_F(DayListTest, ShiftF10OpensTheListsMenuUnderTheRow) {
    DayListPanel panel;
    attach(panel);
    test::insertRow(db, {.title = "一"});
    test::insertRow(db, {.title = "二"});
    panel.showList("2009-5-2");
    ASSERT_TRUE(shown(panel));
    DayGridView* view = panel.grid->view();
    view->selectRow(1);
    QSignalSpy menu(view, &DayGridView::menuRequested);
    // Shift+F10 must ask for the menu at the global point of the bottom-left corner of the
    // selected row.
    QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(menu.size(), 1);
    const QRect row = view->visualRect(view->currentIndex());
    EXPECT_EQ(menu.first().first().toPoint(), view->viewport()->mapToGlobal(row.bottomLeft()));
    // A keyboard context menu event carries (5, 5), but the menu must still open under the row
    // rather than there.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(view, &key);
    ASSERT_EQ(menu.size(), 2);
    EXPECT_EQ(menu.last().first().toPoint(), view->viewport()->mapToGlobal(row.bottomLeft())) << "the menu key too";
}

// The rows are read on a worker: only the newest of several requests reaches the
// grid, in the list's sort, and says so once.
TEST_F(DayListTest, TheNewestRequestWinsAndComesSorted) {
    DayListPanel panel;
    attach(panel);
    // b is inserted before a, so newest first would list b first; the title sort set in the loop
    // must put a 5-1 first.
    test::insertRow(db, {.title = "b 5-1", .pubdate = "2009-05-01"});
    test::insertRow(db, {.title = "a 5-1", .pubdate = "2009-05-01"});
    test::insertRow(db, {.title = "搜索 5-2"});
    struct Case {
        const char* name;
        std::function<void()> ask;
        std::vector<QString> titles;
        QString searchText;
    };
    const Case cases[] = {
        {"two days",
         [&] {
             panel.showList("2009-5-2");
             panel.showList("2009-5-1");
         },
         {"a 5-1", "b 5-1"},
         ""},
        {"a day, then a search",
         [&] {
             panel.showList("2009-5-1");
             panel.showSearch("搜索");
         },
         {"搜索 5-2"},
         "搜索"},
        {"a search, then a day",
         [&] {
             panel.showSearch("搜索");
             panel.showList("2009-5-1");
         },
         {"a 5-1", "b 5-1"},
         ""},
        {"a search left before it came",
         [&] {
             panel.showSearch("5-");
             panel.leaveSearch();
         },
         {"a 5-1", "b 5-1"},
         ""},
    };
    for (const auto& c : cases) {
        // Ascending by title for every case, since the expected orders rely on it.
        panel.setSort("title", false);
        QSignalSpy said(&panel, &DayListPanel::listShown);
        c.ask();
        // Still filling straight after the requests, as the rows are read on the worker.
        EXPECT_TRUE(panel.isFilling()) << c.name;
        ASSERT_TRUE(shown(panel)) << c.name;
        EXPECT_EQ(titlesOf(panel), c.titles) << c.name;
        EXPECT_EQ(said.count(), 1) << c.name;
        EXPECT_EQ(panel.searchText(), c.searchText) << c.name;
        EXPECT_EQ(panel.grid->selectedRow(), -1) << c.name;
    }
}

TEST_F(DayListTest, AFailedReadingSaysWhyAndKeepsTheRows) {
    DayListPanel panel;
    attach(panel);
    test::insertRow(db, {.title = "kept"});
    panel.showList("2009-5-2");
    ASSERT_TRUE(shown(panel));
    // Renaming the table makes the next reading fail while the panel still holds the rows read
    // before.
    db.exec("alter table news rename to news_gone");
    QSignalSpy failed(&panel, &DayListPanel::failed);
    panel.showList("2009-5-2");
    ASSERT_TRUE(shown(panel));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.first().first().toString().contains("news")) << failed.first().first().toString().toStdString();
    EXPECT_EQ(titlesOf(panel), std::vector<QString>{"kept"});
}

// A row asked to be selected while the list is read is selected once it is shown.
TEST_F(DayListTest, AnItemIsSelectedOnceTheListIsShown) {
    DayListPanel panel;
    attach(panel);
    const long long wanted = test::insertRow(db, {.title = "wanted"});
    test::insertRow(db, {.title = "newer"});
    panel.showList("2009-5-2");
    // The request is kept until the rows are shown, as the check after it shows.
    panel.selectItem(wanted);
    EXPECT_EQ(panel.grid->selectedRow(), -1) << "not before the rows are there";
    ASSERT_TRUE(shown(panel));
    // Row 1, because the newer row inserted after it comes first.
    EXPECT_EQ(panel.grid->selectedRow(), 1);
    panel.selectItem(-7);
    EXPECT_EQ(panel.grid->selectedRow(), 1) << "an item not listed selects nothing";
}

// The summary's counts are read on the worker with the list they describe: whatever
// was asked last decides both the rows and the line, and they always agree.
TEST_F(DayListTest, TheCountsComeWithTheirListAndTheNewestRequestWins) {
    DayListPanel panel;
    attach(panel);
    test::insertRow(db, {.title = "5-1 read", .pubdate = "2009-05-01", .readed = 1});
    test::insertRow(db, {.title = "5-2 fav", .flag = 3});
    test::insertRow(db, {.title = "5-2 imp", .readed = 1, .flag = 2});
    test::insertRow(db, {.title = "5-2 plain"});
    // The header names the window's day; the counts are of the day asked for.
    const QString day2 = SummaryLine("2009-5-2", {3, 2, 1, 1}, FullSummary);
    struct Case {
        const char* name;
        std::function<void()> ask;
        std::vector<QString> titles;
        QString line;
    };
    // Each case's last request wins: asking for 2009-5-1 after 2009-5-2 shows only the 2009-5-1
    // rows and counts, and a summary asked after a list decides the line even for another day. A
    // summary asked alone keeps the rows of the case before.
    const Case cases[] = {
        {"a day and its summary",
         [&] {
             panel.showList("2009-5-2");
             panel.showSummary("2009-5-2", FullSummary);
         },
         {"5-2 plain", "5-2 imp", "5-2 fav"},
         day2},
        {"two days: the second",
         [&] {
             panel.showList("2009-5-2");
             panel.showSummary("2009-5-2", FullSummary);
             panel.showList("2009-5-1");
             panel.showSummary("2009-5-1", FullSummary);
         },
         {"5-1 read"},
         SummaryLine("2009-5-2", {1, 0, 0, 0}, FullSummary)},
        {"a filter button's count",
         [&] { panel.showFiltered(store::ItemFilter::Important); },
         {"5-2 imp"},
         SummaryLine("2009-5-2", {3, 2, 1, 1}, ImportantOnly)},
        {"the summary of the day being read goes with it",
         [&] {
             panel.showList("2009-5-1");
             panel.showSummary("2009-5-1", ReadOnly);
         },
         {"5-1 read"},
         SummaryLine("2009-5-2", {1, 0, 0, 0}, ReadOnly)},
        {"a summary asked while another day is read, after it",
         [&] {
             panel.showList("2009-5-2");
             panel.showSummary("2009-5-1", FullSummary);
         },
         {"5-2 plain", "5-2 imp", "5-2 fav"},
         SummaryLine("2009-5-2", {1, 0, 0, 0}, FullSummary)},
        {"a summary on its own",
         [&] { panel.showSummary("2009-5-2", UnreadOnly); },
         {"5-2 plain", "5-2 imp", "5-2 fav"},
         SummaryLine("2009-5-2", {3, 2, 1, 1}, UnreadOnly)},
    };
    for (const auto& c : cases) {
        // Every case must change the summary exactly once, however many requests it makes.
        QSignalSpy said(&panel, &DayListPanel::summaryChanged);
        c.ask();
        ASSERT_TRUE(shown(panel)) << c.name;
        EXPECT_EQ(titlesOf(panel), c.titles) << c.name;
        EXPECT_EQ(panel.infoLabel->text(), c.line) << c.name;
        EXPECT_EQ(said.count(), 1) << c.name;
    }

    // A search keeps its own count, and a failed count keeps the line.
    panel.showSearch("5-2");
    ASSERT_TRUE(shown(panel));
    panel.showSummary("2009-5-2", FullSummary);
    ASSERT_TRUE(shown(panel));
    EXPECT_EQ(panel.infoLabel->text(), "共找到 3 条");
    panel.showList("2009-5-2");
    ASSERT_TRUE(shown(panel));
    db.exec("alter table news rename to news_gone");
    QSignalSpy failed(&panel, &DayListPanel::failed);
    // With the table gone, the count fails once and the line keeps the last good summary, the one
    // for 2009-5-2.
    panel.showSummary("2009-5-2", FullSummary);
    ASSERT_TRUE(shown(panel));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(panel.infoLabel->text(), day2);
}

// The line says how many a search found beyond the rows it lists, counted up to the
// count limit, whether the text is rare enough to sort every match or so common that
// the newest are read along the date index.
TEST_F(DayListTest, ASearchSaysHowManyItFoundBeyondTheRowsListed) {
    DayListPanel panel;
    attach(panel);
    store::EnsureSearchIndex(db);
    int stored = 0;
    // Rows are added up to the given total, so stored carries over between cases and each case
    // adds only the difference; each batch is written in one transaction, and the titles are
    // indexed 20000 at a time until none are left.
    const auto storeUpTo = [&](int rows) {
        db.writeTransaction([&] {
            for (; stored < rows; ++stored)
                test::insertRow(db, {.title = "常见标题 " + std::to_string(stored)});
        });
        while (store::IndexNewTitles(db, 20000) > 0) {
        }
    };
    // Up to kSearchLimit, 2000, rows every match is listed; beyond it only the newest 2000 are,
    // with the line saying so. Counting stops at kCountLimit, 10000, so 12000 and 25000 both read
    // as more than 10000.
    const std::pair<int, QString> cases[] = {
        {1500, "共找到 1500 条"},
        {2500, "共找到 2500 条，显示最新的 2000 条"},
        {DayListPanel::kCountLimit, "共找到 10000 条，显示最新的 2000 条"},
        {12000, "共找到 10000 条以上，显示最新的 2000 条"},
        {25000, "共找到 10000 条以上，显示最新的 2000 条"},
    };
    for (const auto& [rows, line] : cases) {
        storeUpTo(rows);
        // The full title and a shorter prefix of it are searched, and they must give the same
        // line.
        for (const char* text : {"常见标题", "常见"}) {
            panel.showSearch(text);
            ASSERT_TRUE(shown(panel));
            EXPECT_EQ(panel.infoLabel->text(), line) << rows << " rows, " << text;
            EXPECT_EQ(panel.grid->model()->rowCount(), std::min(rows, DayListPanel::kSearchLimit)) << text;
            // The newest row, numbered rows - 1, must come first: for 2500 rows that is 2499.
            EXPECT_EQ(panel.grid->model()->cellText(ColTitle, 0), QString("常见标题 %1").arg(rows - 1)) << text;
        }
    }
}
