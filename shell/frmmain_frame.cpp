// The frame of the main window: menus, toolbar, the bottom panel that holds the
// calendar, the favourites and the day list, and the status bar. What the window
// does with them is wired in frmmain.cpp.
#include "shell/frmmain.h"

#include "article/article_area.h"
#include "daylist/day_grid.h"
#include "daylist/day_list_panel.h"
#include "daylist/news_calendar.h"
#include "daylist/search_box.h"
#include "favourites/favourites_panel.h"
#include "ui_common/pictures.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>

namespace velmora::shell {
namespace {

// Loads ":/shell/<name>.svg" from the resources, so picture("tile") reads ":/shell/tile.svg", and
// renders it with the size argument 16, the same number the toolbar uses for its icon size.
QIcon picture(const char* name) {
    return QIcon(ui::RenderPicture(QStringLiteral(":/shell/%1.svg").arg(QLatin1String(name)), 16));
}

} // namespace

// Builds the file, window and help menus in that order; the actions stored here are also used by
// buildToolbar, which therefore has to run after this.
void Tfrmmain::buildMenus() {
    fileMenu = menuBar()->addMenu(QStringLiteral("文件"));
    FileSources1 = fileMenu->addAction(picture("sources"), QStringLiteral("来源管理"));
    FileOptions1 = fileMenu->addAction(QStringLiteral("选项…"));
    FileSaveAsItem = fileMenu->addAction(picture("online"), QStringLiteral("在线更新本软件"));
    fileMenu->addSeparator();
    FileExit1 = fileMenu->addAction(QIcon(ui::DeletePicture()), QStringLiteral("退出系统"));
    windowMenu = menuBar()->addMenu(QStringLiteral("窗口"));
    // The fixed names cross over: the entry named for cascading is the one that tiles
    // (and runs btn2, the tiling button), as the program has always had them.
    WindowCascadeItem = windowMenu->addAction(picture("tile"), QStringLiteral("平铺窗口"));
    WindowTileItem = windowMenu->addAction(picture("cascade"), QStringLiteral("层叠窗口"));
    helpMenu = menuBar()->addMenu(QStringLiteral("帮助"));
    HelpKeys1 = helpMenu->addAction(QStringLiteral("快捷键"));
    HelpAbout1 = helpMenu->addAction(picture("about"), QStringLiteral("关于"));

    // A shortcut fires only when its action is added to a widget, so these two actions have no
    // text and no menu entry but are added to the main window, which makes Ctrl+N and Ctrl+O work
    // anywhere in it.
    FileNew1 = new QAction(this);
    FileNew1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    FileOpen1 = new QAction(this);
    FileOpen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    addAction(FileNew1);
    addAction(FileOpen1);

    // Reading without the mouse; the keys are listed under 帮助 > 快捷键.
    auto key = [this](QKeySequence sequence) {
        // Each action is parented to the window, so it is deleted with the window and needs no
        // other owner.
        auto* action = new QAction(this);
        action->setShortcut(sequence);
        addAction(action);
        return action;
    };
    SearchFocus1 = key(QKeySequence(Qt::CTRL | Qt::Key_F));
    PreviousDay1 = key(QKeySequence(Qt::ALT | Qt::Key_Left));
    NextDay1 = key(QKeySequence(Qt::ALT | Qt::Key_Right));
    UpdateToday1 = key(QKeySequence(Qt::Key_F5));
    CloseWindow1 = key(QKeySequence(Qt::CTRL | Qt::Key_W));
}

// FileSources1 comes from buildMenus, and adding it here puts the same action in both the menu and
// the toolbar, so enabling or triggering it acts on both.
void Tfrmmain::buildToolbar() {
    QToolBar* bar = addToolBar(QStringLiteral("bskntlbr1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(16, 16));
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bsSkinSpeedButton1 = bar->addAction(picture("home"), QString());
    bsSkinSpeedButton1->setToolTip(QStringLiteral("Velmora主页"));
    btn1 = bar->addAction(picture("update"), QString());
    btn1->setToolTip(QStringLiteral("更新今日资讯"));
    bar->addAction(FileSources1);
    bar->addSeparator();
    btn2 = bar->addAction(picture("tile"), QString());
    btn2->setToolTip(QStringLiteral("平铺窗口"));
    btn2->setEnabled(false);
    btn4 = bar->addAction(picture("cascade"), QString());
    // With an empty tooltip, btn4 cannot lend its tooltip as an accessible name, which is why the
    // loop below gives it a fixed one.
    btn4->setToolTip(QString());
    btn4->setEnabled(false);
    const std::pair<QAction*, const char*> spoken[] = {{bsSkinSpeedButton1, "打开Velmora主页"},
                                                       {btn1, "更新今日资讯"},
                                                       {FileSources1, "管理、测试新闻来源，查看它们的状况"},
                                                       {btn2, "平铺文章窗口"},
                                                       {btn4, "层叠文章窗口"}};
    // widgetForAction returns null for an action that is not on this bar, and such actions are
    // skipped; all five here were added above, so each gets a 25×25 button. For example, btn1 is
    // named by its tooltip "更新今日资讯", while btn4 is named "层叠窗口".
    for (const auto& [a, description] : spoken)
        if (QWidget* w = bar->widgetForAction(a)) {
            w->setFixedSize(25, 25);
            w->setAccessibleName(a == btn4 ? QStringLiteral("层叠窗口") : a->toolTip());
            w->setAccessibleDescription(QString::fromUtf8(description));
        }

    // The search field keeps to the right end of the toolbar.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    edtSearch = new daylist::SearchBox(bar);
    bar->addWidget(edtSearch);
}

// Returns an unparented splitter, so the caller must place it in a layout. Its left side is a tool
// box with the calendar as page 0 and the favourites as page 1, and its right side is the day
// list.
QWidget* Tfrmmain::buildBottomPanel() {
    auto* bottom = new QSplitter(Qt::Horizontal);
    bottom->setObjectName(QStringLiteral("rzpnl1"));
    // With collapsing turned off, dragging the handle cannot shrink either side to zero width.
    bottom->setChildrenCollapsible(false);

    advnvbr1 = new QToolBox;
    advnvbr1->setObjectName(QStringLiteral("advnvbr1"));
    calendar = new daylist::NewsCalendar;
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setSelectedDate(QDate(2008, 12, 26));
    advnvbr1->addItem(calendar, picture("calendar"), QStringLiteral("选择新闻日期"));
    // The indexes 0 and 1 follow the order of the addItem calls, so inserting a page earlier would
    // shift them.
    advnvbr1->setItemToolTip(0, QStringLiteral("选择新闻日期"));
    m_favourites = new favourites::FavouritesPanel;
    // These members are further names for widgets that the panels create, so other code reaches
    // the panels' parts through them.
    DBTreeView1 = m_favourites->tree;
    advnvbr1->addItem(m_favourites, picture("favourites"), QStringLiteral("我的收藏"));
    advnvbr1->setItemToolTip(1, QStringLiteral("我的收藏"));
    // The window opens on the favourites page rather than the calendar.
    advnvbr1->setCurrentIndex(1);
    advnvbr1->setMinimumWidth(150);
    bottom->addWidget(advnvbr1);

    m_dayList = new daylist::DayListPanel;
    NextGrid1 = m_dayList->grid;
    pnlinfo = m_dayList->infoPanel;
    lblinfo = m_dayList->infoLabel;
    RzToolbarButton1 = m_dayList->favouriteFilter;
    RzToolbarButton2 = m_dayList->importantFilter;
    RzToolbarButton3 = m_dayList->readFilter;
    RzToolbarButton4 = m_dayList->unreadFilter;
    bsSkinPopupMenu1 = m_dayList->menu;
    N3 = m_dayList->markUnreadAction;
    N2 = m_dayList->markReadAction;
    z1 = m_dayList->markImportantAction;
    N5 = m_dayList->addToFavouritesAction;
    N6 = m_dayList->deleteAction;
    bottom->addWidget(m_dayList);
    // With stretch 0 on the left and 1 on the right, any extra width from resizing goes to the day
    // list while the tool box keeps its width.
    bottom->setStretchFactor(0, 0);
    bottom->setStretchFactor(1, 1);
    // Sets starting widths of 218 and 731 pixels (949 in all); when the splitter's actual width
    // differs, it scales these sizes.
    bottom->setSizes({218, 949 - 218});
    return bottom;
}

// st1 takes stretch 1 and fills the free width on the left. stHint and stSources are permanent
// widgets at the right, so a temporary status message does not cover them. stSources starts
// hidden.
void Tfrmmain::buildStatusBar() {
    st1 = new QLabel(this);
    st1->setObjectName(QStringLiteral("st1"));
    statusBar()->addWidget(st1, 1);
    stHint = new QLabel(this);
    stHint->setObjectName(QStringLiteral("stHint"));
    statusBar()->addPermanentWidget(stHint);
    stSources = new QToolButton(this);
    stSources->setObjectName(QStringLiteral("stSources"));
    stSources->setAutoRaise(true);
    stSources->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    stSources->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    stSources->setToolTip(QStringLiteral("打开来源管理"));
    stSources->hide();
    statusBar()->addPermanentWidget(stSources);
    // The fixed 21-pixel height and the missing size grip keep the bar the same size in every
    // window state.
    statusBar()->setFixedHeight(21);
    statusBar()->setSizeGripEnabled(false);
}

} // namespace velmora::shell
