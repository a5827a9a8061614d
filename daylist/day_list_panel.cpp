/*
 * Hosts the day grid together with a summary strip and a context menu, and fills the grid through
 * a BackgroundReader. Each request is a Job, whether a day's list, a search or a count. The reader
 * runs the job on the database file, and the job returns a closure that is run back here. fill
 * keeps the job as m_pendingFill so readAgain can resubmit it and showSummary can merge counts
 * into it. filled clears it, hides the progress bar and emits summaryChanged once if a summary was
 * written. While a read is pending, selectItem defers its choice to showRows, and m_searchText
 * decides whether summaries show the day's counts or the search's hit count.
 */
#include "daylist/day_list_panel.h"

#include "daylist/background_reader.h"
#include "daylist/day_grid.h"
#include "daylist/day_list.h"
#include "store/database.h"
#include "store/kept_copies.h"
#include "store/query.h"
#include "store/search.h"
#include "ui_common/pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace velmora::daylist {

namespace {

// A list read quicker than this shows no progress indication, so it does not flicker.
constexpr int kProgressDelayMs = 150;

// The rows to show, plus the number of hits counted, which may be more than the rows.
struct SearchHits {
    std::vector<DayGridModel::Row> rows;
    int found = 0;
};

SearchHits ReadTitleHits(store::Query& query, const std::string& utf8, const std::function<bool()>& cancelled) {
    // Counts up to one past kCountLimit, so a result above the limit can be reported as more than
    // the limit.
    const int found = store::OpenSearch(query, utf8, DayListPanel::kSearchLimit, DayListPanel::kCountLimit + 1);
    return {ReadRows(query, cancelled), found};
}

// The title hits and the kept copies' hits, each copy hit with its passage as the
// title's tooltip, newest first.
SearchHits ReadFullTextHits(store::Query& query, const std::string& utf8) {
    // The stored date and id kept beside each row order the hits newest first, ties going to the
    // higher id.
    struct Hit {
        DayGridModel::Row row;
        std::string date;
        long long id;
    };
    std::vector<Hit> hits;
    std::unordered_map<long long, size_t> byId;
    store::OpenSearch(query, utf8, DayListPanel::kSearchLimit);
    for (; !query.eof(); query.next()) {
        const long long id = query.fieldAsInteger("autoid");
        // byId maps each item to its hit, so a copy hit for an item already found by title only
        // adds a tooltip.
        byId.emplace(id, hits.size());
        hits.push_back({RowAt(query), query.fieldAsText("pubdate"), id});
    }
    store::EnsureKeptCopies(*query.database());
    store::OpenCopySearch(query, utf8, DayListPanel::kSearchLimit);
    for (; !query.eof(); query.next()) {
        const long long id = query.fieldAsInteger("autoid");
        // Folders never hold a copy; a filed item is an item like any other here.
        const QString excerpt = QString::fromStdString(query.fieldAsText("excerpt"));
        auto at = byId.find(id);
        if (at == byId.end()) {
            at = byId.emplace(id, hits.size()).first;
            hits.push_back({RowAt(query), query.fieldAsText("pubdate"), id});
        }
        // When an item has several copy hits, the last passage read becomes the tooltip.
        hits[at->second].row[ColTitle].toolTip = excerpt;
    }
    // Stored dates compare as text, so a later date sorts first; equal dates put the higher autoid
    // first.
    std::sort(hits.begin(), hits.end(),
              [](const Hit& a, const Hit& b) { return a.date != b.date ? a.date > b.date : a.id > b.id; });
    SearchHits out;
    // found counts every merged hit, but only the first kSearchLimit become rows, each keyed by
    // its place in this newest-first order.
    out.found = static_cast<int>(hits.size());
    for (size_t i = 0; i < hits.size() && i < static_cast<size_t>(DayListPanel::kSearchLimit); ++i) {
        out.rows.push_back(std::move(hits[i].row));
        out.rows.back()[ColSerial].key = static_cast<int>(i);
    }
    return out;
}

} // namespace

// All falls through to the full summary.
SummaryMode SummaryModeOf(store::ItemFilter filter) {
    switch (filter) {
    case store::ItemFilter::Favourite: return FavouriteOnly;
    case store::ItemFilter::Important: return ImportantOnly;
    case store::ItemFilter::Read: return ReadOnly;
    case store::ItemFilter::Unread: return UnreadOnly;
    case store::ItemFilter::All: break;
    }
    return FullSummary;
}

DayListPanel::DayListPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RzPanel1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    grid = new DayGrid(this);
    grid->setObjectName(QStringLiteral("NextGrid1"));
    layout->addWidget(grid);
    infoPanel = buildInfoPanel();
    buildMenu();
    m_reader = new BackgroundReader(this);
    connect(m_reader, &BackgroundReader::settled, this, &DayListPanel::filled);
    connect(m_reader, &BackgroundReader::failed, this, &DayListPanel::failed);
    m_progress = new QProgressBar(grid);
    m_progress->setObjectName(QStringLiteral("fillProgress"));
    // A 0..0 range makes the bar an indeterminate busy indicator.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(160, 12);
    m_progress->setAccessibleName(QStringLiteral("正在读取新闻列表"));
    m_progress->hide();
    m_progressDelay = new QTimer(this);
    m_progressDelay->setSingleShot(true);
    m_progressDelay->setInterval(kProgressDelayMs);
    // The bar appears only if the read outlasts kProgressDelayMs, centred across and a third of
    // the way down the grid: a 600×300 grid puts it at (220,100).
    connect(m_progressDelay, &QTimer::timeout, this, [this] {
        m_progress->move((grid->width() - m_progress->width()) / 2, grid->height() / 3);
        m_progress->raise();
        m_progress->show();
    });
    // Header sorts are passed upward as a column name and a descending flag.
    connect(grid, &DayGrid::sortChanged, this, [this](int column, Qt::SortOrder order) {
        emit sortChanged(SortColumnName(column), order == Qt::DescendingOrder);
    });
    connect(grid->view(), &DayGridView::menuRequested, menu, [this](const QPoint& pos) { menu->popup(pos); });
}

DayListPanel::~DayListPanel() {
    // The worker stops before the members its results would reach go.
    delete m_reader;
}

void DayListPanel::setHooks(Hooks hooks) {
    m_hooks = std::move(hooks);
    // ItemActions holds references to the grid and m_query; setHooks must run before any action is
    // used, since openNextUnread calls m_actions->open.
    m_actions = std::make_unique<ItemActions>(*grid, m_query,
                                              ItemActionHooks{
                                                  [this](const QString& address) { m_hooks.openArticle(address); },
                                                  [this] {
                                                      // Rows being read may predate the change: read them again.
                                                      readAgain();
                                                      // After an item change the summary follows the mode:
                                                      // the day's full counts outside a search, the search
                                                      // count inside one.
                                                      if (m_searchText.isEmpty())
                                                          showSummary(m_hooks.currentDate(), FullSummary);
                                                      else
                                                          showSearchSummary();
                                                  },
                                                  m_hooks.prompts,
                                                  [this](long long id) { emit itemDeleted(id); },
                                              });
}

void DayListPanel::setDatabase(store::Database* database) {
    m_query.setDatabase(database);
    // The reader gets the file name rather than the Database, and an empty name when the database
    // is cleared.
    m_reader->setFile(database ? database->fileName() : std::string());
}

QWidget* DayListPanel::buildInfoPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlinfo"));
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    panel->setFixedHeight(19);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(0);
    infoLabel = new QLabel(panel);
    infoLabel->setObjectName(QStringLiteral("lblinfo"));
    infoLabel->setTextFormat(Qt::RichText);
    infoLabel->setWordWrap(false);
    infoLabel->setMinimumWidth(0);
    // An Ignored horizontal policy lets a long summary be clipped instead of widening the strip.
    infoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(infoLabel, 1);

    auto* buttonPanel = new QWidget(panel);
    buttonPanel->setObjectName(QStringLiteral("rzpnl2"));
    buttonPanel->setFixedWidth(110);
    auto* buttons = new QHBoxLayout(buttonPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    // Each filter button shows a grid picture and uses its hint as both tooltip and accessible
    // name.
    auto makeButton = [&](int picture, const char* hint) {
        auto* b = new QToolButton(buttonPanel);
        b->setIcon(ui::GridPicture(picture));
        b->setToolTip(QString::fromUtf8(hint));
        b->setAccessibleName(b->toolTip());
        b->setAccessibleDescription(QStringLiteral("筛选列表，并在摘要行显示对应的条数"));
        b->setFixedSize(23, 19);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
        return b;
    };
    unreadFilter = makeButton(0, "只显示未读的新闻");
    readFilter = makeButton(1, "只显示已读的新闻");
    importantFilter = makeButton(2, "只显示标记为重点的新闻");
    favouriteFilter = makeButton(3, "只显示收藏的新闻");
    layout->addWidget(buttonPanel);
    panel->resize(600, 19);
    return panel;
}

void DayListPanel::buildMenu() {
    menu = new QMenu(this);
    markUnreadAction = menu->addAction(ui::GridPicture(0), QStringLiteral("标记为未读"));
    markReadAction = menu->addAction(ui::GridPicture(1), QStringLiteral("标记为已读"));
    markImportantAction = menu->addAction(ui::GridPicture(2), QStringLiteral("标记为重点"));
    menu->addSeparator();
    addToFavouritesAction = menu->addAction(ui::GridPicture(3), QStringLiteral("添加到收藏"));
    addToFavouritesAction->setVisible(false);
    keepCopyAction = menu->addAction(ui::KeptPicture(), QStringLiteral("保存全文"));
    keepCopyAction->setToolTip(QStringLiteral("在后台保存这篇文章的正文，原网页失效后也能阅读和搜索"));
    connect(keepCopyAction, &QAction::triggered, this, [this] {
        // Emits only with a row selected, passing that row's autoid.
        if (grid->selectedRow() >= 0)
            emit keepCopyRequested(selectedItemId());
    });
    deleteAction = menu->addAction(ui::DeletePicture(), QStringLiteral("删除当前项"));
}

void DayListPanel::showList(const QString& day, store::ItemFilter filter) {
    m_searchText.clear();
    m_filter = filter;
    // The sort is captured now so the job sorts by the order in force at the request;
    // setSortedRows sorts again if the sort has changed since.
    const int sortedBy = grid->model()->sortColumn();
    const Qt::SortOrder order = grid->model()->sortOrder();
    m_summaryMode = SummaryModeOf(filter);
    fill(
        [this, day, filter, sortedBy, order](store::Database& db, const std::function<bool()>& cancelled) {
            // Shared pointers carry the result from the job to the returned closure, since
            // std::function needs copyable captures.
            auto rows = std::make_shared<std::vector<DayGridModel::Row>>();
            DayCounts counts;
            // One snapshot, so a run storing items meanwhile cannot make the line
            // count rows the list does not show.
            db.readTransaction([&] {
                store::Query query(&db);
                OpenDayItems(query, day, filter);
                *rows = ReadRows(query, cancelled);
                CountDay(query, day, counts);
            });
            // The sort is done inside the job, before the rows come back to the panel.
            SortRows(*rows, sortedBy, order);
            // The returned closure touches widgets, and it shows the rows before writing the
            // summary.
            return std::function<void()>([this, rows, counts, sortedBy, order] {
                showRows(std::move(*rows), sortedBy, order);
                writeSummary(counts);
            });
        },
        day);
}

void DayListPanel::fill(Job job, const QString& listDay) {
    // Kept so readAgain can resubmit the job and showSummary can fold it into a counts job;
    // listDay tells showSummary which day the pending list covers.
    m_pendingFill = job;
    m_pendingListDay = listDay;
    m_reader->request(std::move(job));
    // A running delay or a visible bar is left alone, so back-to-back requests neither restart the
    // delay nor make the bar flicker.
    if (!m_progressDelay->isActive() && !m_progress->isVisible())
        m_progressDelay->start();
}

void DayListPanel::readAgain() {
    // Only a pending fill is repeated; with nothing pending, the shown rows stay.
    if (m_pendingFill)
        m_reader->request(m_pendingFill);
}

void DayListPanel::showRows(std::vector<DayGridModel::Row> rows, int sortedBy, Qt::SortOrder order) {
    grid->model()->setSortedRows(std::move(rows), sortedBy, order);
    grid->selectRow(-1);
    // std::exchange resets the deferred id to -1, so a deferred selectItem is applied once.
    if (m_selectWhenShown >= 0)
        selectItem(std::exchange(m_selectWhenShown, -1));
}

void DayListPanel::filled() {
    m_pendingFill = {};
    m_pendingListDay.clear();
    m_progressDelay->stop();
    m_progress->hide();
    // m_summaryWritten is consumed here, so one summaryChanged follows a result however many
    // summaries it wrote.
    if (std::exchange(m_summaryWritten, false))
        emit summaryChanged();
    emit listShown();
}

bool DayListPanel::isFilling() const { return m_reader->busy(); }

void DayListPanel::selectItem(long long id) {
    if (isFilling()) {
        // While reading, only the last requested id is remembered; showRows applies it.
        m_selectWhenShown = id;
        return;
    }
    const DayGridModel& cells = *grid->model();
    // Linear search by the ColId text read as a number; no match leaves the selection as it was.
    for (int row = 0; row < cells.rowCount(); ++row)
        if (cells.cellText(ColId, row).toLongLong() == id) {
            grid->selectRow(row);
            grid->view()->scrollTo(cells.index(row, ColTitle));
            return;
        }
}

void DayListPanel::showSummary(const QString& day, SummaryMode mode) {
    // During a search the day's counts are not shown.
    if (!m_searchText.isEmpty()) {
        // The search's own count stays; one being read writes it when it comes.
        if (!m_pendingFill)
            showSearchSummary();
        return;
    }
    m_summaryMode = mode;
    // Counting is skipped when the pending list covers the same day, because that job counts the
    // day in the same snapshot.
    if (m_pendingFill && m_pendingListDay == day)
        return; // the list being read brings the day's counts
    Job counts = [this, day](store::Database& db, const std::function<bool()>&) {
        store::Query query(&db);
        DayCounts read;
        CountDay(query, day, read);
        return std::function<void()>([this, read] { writeSummary(read); });
    };
    if (m_pendingFill) {
        // A newer request drops the older: the fill being read goes along with the counts.
        counts = [rows = m_pendingFill, counts](store::Database& db, const std::function<bool()>& cancelled) {
            // The pending job's closure may be empty and is tested before running; the counts are
            // written after the rows.
            std::function<void()> showRows = rows(db, cancelled);
            std::function<void()> showCounts = counts(db, cancelled);
            return std::function<void()>([showRows, showCounts] {
                if (showRows)
                    showRows();
                showCounts();
            });
        };
    }
    fill(std::move(counts));
}

void DayListPanel::writeSummary(const DayCounts& counts) {
    // The counts are kept even when SummaryLine returns a null string, in which case the label
    // keeps its old text.
    m_counts = counts;
    const QString line = SummaryLine(m_hooks.currentDate(), m_counts, m_summaryMode);
    if (!line.isNull())
        infoLabel->setText(line);
    // Said once the whole result is in, so a list and counts read together say it once.
    m_summaryWritten = true;
}

void DayListPanel::showFiltered(store::ItemFilter filter) {
    const QString day = m_hooks.currentDate();
    // showList leaves a pending fill for this day, so the showSummary that follows finds it and
    // runs no separate count.
    showList(day, filter);
    showSummary(day, SummaryModeOf(filter));
}

void DayListPanel::layoutInfoPanel() { LayoutInfoPanel(*grid, *infoPanel); }

void DayListPanel::showSearch(const QString& text) {
    const QString wanted = text.trimmed();
    // Blank or whitespace-only text leaves search mode without filling anything.
    if (wanted.isEmpty()) {
        leaveSearch();
        return;
    }
    const std::string utf8 = wanted.toStdString();
    // The scope is fixed when the search starts; a title search honours cancellation, while a
    // full-text search reads to the end.
    const bool fullText = m_scope == SearchScope::FullText;
    const int sortedBy = grid->model()->sortColumn();
    const Qt::SortOrder order = grid->model()->sortOrder();
    m_searchText = wanted;
    fill([this, wanted, utf8, fullText, sortedBy, order](store::Database& db, const std::function<bool()>& cancelled) {
        store::Query query(&db);
        auto hits = std::make_shared<SearchHits>(fullText ? ReadFullTextHits(query, utf8)
                                                          : ReadTitleHits(query, utf8, cancelled));
        SortRows(hits->rows, sortedBy, order);
        return std::function<void()>([this, hits, wanted, sortedBy, order] {
            if (m_searchText != wanted)
                return; // the search was left meanwhile
            showRows(std::move(hits->rows), sortedBy, order);
            // The number of rows shown is saved next to the found count so showSearchSummary can
            // subtract later deletions.
            m_searchShown = grid->model()->rowCount();
            m_searchFound = hits->found;
            showSearchSummary();
        });
    });
}

void DayListPanel::showSearchSummary() {
    // Deleting a found item takes it out of the list; the count follows.
    const int shown = grid->model()->rowCount();
    // With 250 found and 200 shown, three deletions leave 197 shown and a found count of 247.
    const int found = m_searchFound - (m_searchShown - shown);
    // At or below kCountLimit the exact number is written; above it the line says more than the
    // limit.
    QString line = found > kCountLimit ? QStringLiteral("共找到 %1 条以上").arg(kCountLimit)
                                       : QStringLiteral("共找到 %1 条").arg(found);
    if (found > shown)
        line += QStringLiteral("，显示最新的 %1 条").arg(shown);
    infoLabel->setText(line);
    emit summaryChanged();
}

void DayListPanel::leaveSearch() {
    // The shown rows stay; only the search state is dropped, so summaries go back to the day.
    m_searchText.clear();
    m_searchFound = 0;
}

long long DayListPanel::selectedItemId() const {
    // Callers check that a row is selected first, as the keep-copy action does; cellText throws
    // GridIndexError for a row outside the grid.
    return grid->model()->cellText(ColId, grid->selectedRow()).toLongLong();
}

void DayListPanel::markFiled(long long id) {
    // The pending read is repeated because it may predate the filing, and the shown rows are
    // patched to the favourite flag at once.
    readAgain();
    DayGridModel& cells = *grid->model();
    for (int row = 0; row < cells.rowCount(); ++row)
        if (cells.cellText(ColId, row).toLongLong() == id)
            cells.setCellInt(ColFlag, row, store::Favourite);
}

void DayListPanel::setWatchWords(const QStringList& words) { grid->model()->setWatchWords(words); }

void DayListPanel::setSort(const QString& column, bool descending) {
    grid->setSort(SortColumnOf(column), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool DayListPanel::openNextUnread() {
    const DayGridModel& cells = *grid->model();
    const int count = cells.rowCount();
    const int start = grid->selectedRow() + 1;
    // Starts just after the selection and wraps: with 5 rows and row 3 selected it checks 4, 0, 1,
    // 2, 3. With no rows the loop never runs and false is returned.
    for (int i = 0; i < count; ++i) {
        const int row = (start + i) % count;
        if (cells.cellInt(ColRead, row) == store::Unread) {
            grid->selectRow(row);
            grid->view()->scrollTo(cells.index(row, ColTitle));
            m_actions->open(row);
            return true;
        }
    }
    return false;
}

} // namespace velmora::daylist
