#include "shell/frmmain.h"

#include "shell/about_box.h"
#include "article/article_area.h"
#include "daylist/day_grid.h"
#include "daylist/day_list.h"
#include "shell/dialogs.h"
#include "favourites/favourites_model.h"
#include "shell/folding_splitter.h"
#include "article/frmchild.h"
#include "gather/gatherer.h"
#include "daylist/grid_pictures.h"
#include "daylist/item_actions.h"
#include "config/settings.h"
#include "store/statements.h"
#include "shell/update_check.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>


namespace velmora::shell {
namespace {

QIcon picture(const char* name) {
    return QIcon(daylist::RenderPicture(QStringLiteral(":/shell/%1.svg").arg(QLatin1String(name)), 16));
}
QIcon gridPicture(int number) { return QIcon(daylist::GridPicture(number)); }

QString dayText(const QDate& d) { return d.toString(QStringLiteral("yyyy-M-d")); }

const QString kCaption = QStringLiteral("Tidewell");

} // namespace

Tfrmmain::Tfrmmain(ShellOptions options, QWidget* parent)
    : QMainWindow(parent), m_options(std::move(options)), m_tbl(nullptr) {
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(kCaption);
    buildMenus();
    buildToolbar();

    rzpnl1Splitter = new FoldingSplitter(this);
    articles = new article::ArticleArea(rzpnl1Splitter);
    rzpnl1Splitter->addWidget(articles);
    rzpnl1Splitter->addWidget(buildBottomPanel());
    rzpnl1Splitter->setStretchFactor(0, 1);
    rzpnl1Splitter->setStretchFactor(1, 0);
    setCentralWidget(rzpnl1Splitter);

    st1 = new QLabel(this);
    st1->setObjectName(QStringLiteral("st1"));
    statusBar()->addWidget(st1, 1);
    statusBar()->setFixedHeight(21);
    statusBar()->setSizeGripEnabled(false);

    resize(949, 774);
    rzpnl1Splitter->setSizes({774 - 22 - 29 - 21 - 7 - 242, 242});
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_gatherer = new gather::Gatherer(
        QDir(m_options.dataDir).filePath(QString::fromLatin1(settings::kNewsFile)).toStdString(),
        QDir(m_options.dataDir).filePath(QString::fromLatin1(settings::kCatalogueFile)).toStdString(), this);
    m_gatherer->setSettings(m_options.gather);
    m_actions = std::make_unique<daylist::ItemActions>(
        *NextGrid1, m_qrytemp,
        daylist::ItemActionHooks{
            [this](const QString& address) { OpenArticleWindow(address); },
            [this] { ShowDaySummary(CurrentDate, daylist::FullSummary); },
            [](const QString& text) { return dialogs().confirm(text); },
            [](const QString& text) { dialogs().message(text); },
        });
    const QUrl site(m_options.siteRoot + QLatin1Char('/'));
    m_update = new UpdateCheck(site.resolved(QUrl(QString::fromLatin1(settings::kUpdateInfoPath))),
                               QString::fromLatin1(settings::kVersionNumber), this);
    wire();
    FormCreate();
    m_update->startAutomatic(m_options.updateCheckDelaySeconds);
}

Tfrmmain::~Tfrmmain() { FormDestroy(); }

// ---------------------------------------------------------------- composition

void Tfrmmain::buildMenus() {
    fileMenu = menuBar()->addMenu(QStringLiteral("文件"));
    FileSaveAsItem = fileMenu->addAction(picture("online"), QStringLiteral("在线更新本软件"));
    fileMenu->addSeparator();
    FileExit1 = fileMenu->addAction(picture("exit"), QStringLiteral("退出系统"));
    windowMenu = menuBar()->addMenu(QStringLiteral("窗口"));
    WindowCascadeItem = windowMenu->addAction(picture("tile"), QStringLiteral("平铺窗口"));
    WindowTileItem = windowMenu->addAction(picture("cascade"), QStringLiteral("层叠窗口"));
    helpMenu = menuBar()->addMenu(QStringLiteral("帮助"));
    HelpAbout1 = helpMenu->addAction(picture("about"), QStringLiteral("关于"));

    FileNew1 = new QAction(this);
    FileNew1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    FileOpen1 = new QAction(this);
    FileOpen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    addAction(FileNew1);
    addAction(FileOpen1);
}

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
    bar->addSeparator();
    btn2 = bar->addAction(picture("tile"), QString());
    btn2->setToolTip(QStringLiteral("平铺窗口"));
    btn2->setEnabled(false);
    btn4 = bar->addAction(picture("cascade"), QString());
    btn4->setToolTip(QString());
    btn4->setEnabled(false);
    for (QAction* a : {bsSkinSpeedButton1, btn1, btn2, btn4})
        if (QWidget* w = bar->widgetForAction(a))
            w->setFixedSize(25, 25);
}

QWidget* Tfrmmain::buildBottomPanel() {
    auto* bottom = new QSplitter(Qt::Horizontal);
    bottom->setObjectName(QStringLiteral("rzpnl1"));
    bottom->setChildrenCollapsible(false);

    advnvbr1 = new QToolBox;
    advnvbr1->setObjectName(QStringLiteral("advnvbr1"));
    calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setSelectedDate(QDate(2008, 12, 26));
    advnvbr1->addItem(calendar, picture("calendar"), QStringLiteral("选择新闻日期"));
    advnvbr1->setItemToolTip(0, QStringLiteral("选择新闻日期"));
    DBTreeView1 = new QTreeView;
    DBTreeView1->setObjectName(QStringLiteral("DBTreeView1"));
    DBTreeView1->setHeaderHidden(true);
    DBTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_favourites = new favourites::FavouritesModel(this);
    DBTreeView1->setModel(m_favourites);
    advnvbr1->addItem(DBTreeView1, picture("favourites"), QStringLiteral("我的收藏"));
    advnvbr1->setItemToolTip(1, QStringLiteral("我的收藏"));
    advnvbr1->setCurrentIndex(1);
    advnvbr1->setMinimumWidth(150);
    bottom->addWidget(advnvbr1);

    auto* right = new QWidget;
    right->setObjectName(QStringLiteral("RzPanel1"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    NextGrid1 = new daylist::DayGrid(right);
    NextGrid1->setObjectName(QStringLiteral("NextGrid1"));
    rightLayout->addWidget(NextGrid1);
    pnlinfo = buildInfoPanel(right);
    bottom->addWidget(right);
    bottom->setStretchFactor(0, 0);
    bottom->setStretchFactor(1, 1);
    bottom->setSizes({218, 949 - 218});

    bsSkinPopupMenu1 = new QMenu(this);
    N3 = bsSkinPopupMenu1->addAction(gridPicture(0), QStringLiteral("标记为未读"));
    N2 = bsSkinPopupMenu1->addAction(gridPicture(1), QStringLiteral("标记为已读"));
    z1 = bsSkinPopupMenu1->addAction(gridPicture(2), QStringLiteral("标记为重点"));
    bsSkinPopupMenu1->addSeparator();
    N5 = bsSkinPopupMenu1->addAction(gridPicture(3), QStringLiteral("添加到收藏"));
    N5->setVisible(false);
    N6 = bsSkinPopupMenu1->addAction(picture("exit"), QStringLiteral("删除当前项"));
    return bottom;
}

QWidget* Tfrmmain::buildInfoPanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("pnlinfo"));
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    panel->setFixedHeight(19);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(0);
    lblinfo = new QLabel(panel);
    lblinfo->setObjectName(QStringLiteral("lblinfo"));
    lblinfo->setTextFormat(Qt::RichText);
    lblinfo->setWordWrap(false);
    lblinfo->setMinimumWidth(0);
    lblinfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(lblinfo, 1);

    auto* rzpnl2 = new QWidget(panel);
    rzpnl2->setObjectName(QStringLiteral("rzpnl2"));
    rzpnl2->setFixedWidth(110);
    auto* buttons = new QHBoxLayout(rzpnl2);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    auto makeButton = [&](int picture, const char* hint) {
        auto* b = new QToolButton(rzpnl2);
        b->setIcon(gridPicture(picture));
        b->setToolTip(QString::fromUtf8(hint));
        b->setFixedSize(23, 19);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
        return b;
    };
    RzToolbarButton4 = makeButton(0, "只显示未读的新闻");
    RzToolbarButton3 = makeButton(1, "只显示已读的新闻");
    RzToolbarButton2 = makeButton(2, "只显示标记为重点的新闻");
    RzToolbarButton1 = makeButton(3, "只显示收藏的新闻");
    layout->addWidget(rzpnl2);
    panel->resize(600, 19);
    return panel;
}

// Every event goes to its handler through one guard: what a handler lets escape
// goes to the default error display and the program goes on.
void Tfrmmain::wire() {
    auto on = [this](auto* sender, auto signal, void (Tfrmmain::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    on(FileSaveAsItem, &QAction::triggered, &Tfrmmain::FileSaveAsItemClick);
    on(FileExit1, &QAction::triggered, &Tfrmmain::FileExit1Execute);
    on(WindowCascadeItem, &QAction::triggered, &Tfrmmain::WindowCascadeItemClick);
    on(WindowTileItem, &QAction::triggered, &Tfrmmain::WindowTileItemClick);
    on(HelpAbout1, &QAction::triggered, &Tfrmmain::HelpAbout1Execute);
    on(FileNew1, &QAction::triggered, &Tfrmmain::FileNew1Execute);
    on(FileOpen1, &QAction::triggered, &Tfrmmain::FileOpen1Execute);
    on(bsSkinSpeedButton1, &QAction::triggered, &Tfrmmain::bsSkinSpeedButton1Click);
    on(btn1, &QAction::triggered, &Tfrmmain::btn1Click);
    on(btn2, &QAction::triggered, &Tfrmmain::btn2Click);
    on(btn4, &QAction::triggered, &Tfrmmain::btn4Click);
    on(RzToolbarButton1, &QToolButton::clicked, &Tfrmmain::RzToolbarButton1Click);
    on(RzToolbarButton2, &QToolButton::clicked, &Tfrmmain::RzToolbarButton2Click);
    on(RzToolbarButton3, &QToolButton::clicked, &Tfrmmain::RzToolbarButton3Click);
    on(RzToolbarButton4, &QToolButton::clicked, &Tfrmmain::RzToolbarButton4Click);
    on(N3, &QAction::triggered, &Tfrmmain::N3Click);
    on(N2, &QAction::triggered, &Tfrmmain::N2Click);
    on(z1, &QAction::triggered, &Tfrmmain::z1Click);
    on(N5, &QAction::triggered, &Tfrmmain::N5Click);
    on(N6, &QAction::triggered, &Tfrmmain::N6Click);
    on(calendar, &QCalendarWidget::selectionChanged, &Tfrmmain::calendarChange);
    on(NextGrid1, &daylist::DayGrid::resized, &Tfrmmain::NextGrid1Resize);
    on(NextGrid1->view(), &daylist::DayGridView::leftPressed, &Tfrmmain::NextGrid1MouseDown);
    on(NextGrid1->view(), &daylist::DayGridView::deleteRequested, &Tfrmmain::N6Click);

    connect(NextGrid1->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        Guarded([&] { NextGrid1CellDblClick(index.column(), index.row()); });
    });
    connect(NextGrid1->view(), &daylist::DayGridView::openRequested, this,
            [this](int row) { Guarded([&] { NextGrid1CellDblClick(daylist::ColTitle, row); }); });
    connect(NextGrid1->view(), &daylist::DayGridView::menuRequested, this,
            [this](const QPoint& pos) { bsSkinPopupMenu1->popup(pos); });
    connect(articles->tabBar(), &article::ArticleTabBar::mousePressed, this,
            [this](Qt::MouseButton b, bool dbl, const QPoint& pos) {
                Guarded([&] { bsknmdtbsbr1MouseDown(b, dbl, pos); });
            });
    connect(articles, &article::ArticleArea::windowCountChanged, this, [this](int count) {
        btn2->setEnabled(count > 0);
        btn4->setEnabled(count > 0);
    });
    connect(articles, &article::ArticleArea::errorRaised, this, &ShowDefaultError);
    connect(windowMenu, &QMenu::aboutToShow, this, &Tfrmmain::fillWindowMenu);

    connect(m_gatherer, &gather::Gatherer::statusText, st1, &QLabel::setText);
    connect(m_gatherer, &gather::Gatherer::refreshRequested, this, [this] {
        Guarded([this] {
            ShowDayList(CurrentDate, daylist::kNoFilter, daylist::kNoFilter);
            ShowDaySummary(CurrentDate, daylist::FullSummary);
        });
    });
    connect(m_update, &UpdateCheck::upgradeRequested, this,
            [this](const QUrl& page) { Guarded([&] { OpenArticleWindow(page.toString()); }); });
}

void Tfrmmain::fillWindowMenu() {
    const QList<QAction*> existing = windowMenu->actions();
    for (QAction* a : existing)
        if (a != WindowCascadeItem && a != WindowTileItem) {
            windowMenu->removeAction(a);
            a->deleteLater();
        }
    const QList<article::Tfrmchild*> windows = articles->windows();
    if (windows.isEmpty())
        return;
    windowMenu->addSeparator();
    for (article::Tfrmchild* w : windows) {
        QAction* entry = windowMenu->addAction(w->windowTitle());
        entry->setCheckable(true);
        entry->setChecked(w == articles->activeWindow());
        QPointer<article::Tfrmchild> target(w);
        connect(entry, &QAction::triggered, this, [this, target] {
            if (target)
                articles->activate(target);
        });
    }
}

// ---------------------------------------------------------------- start-up and shutdown

void Tfrmmain::FormCreate() {
    try {
        const QString newsFile = QDir(m_options.dataDir).filePath(QString::fromLatin1(settings::kNewsFile));
        m_absnd.setFileName(newsFile.toStdString());
        m_absnd.setDatabaseName("nd");
        m_absnd.open();
        m_qrytemp.setDatabase(&m_absnd);
        m_qryfav.setDatabase(&m_absnd);
        m_tbl.setDatabase(&m_absnd);
        m_tbl.setTableName("news");
        loadFavourites();
        const QDate today = m_options.today();
        CurrentDate = dayText(today);
        ShowDayList(CurrentDate, daylist::kNoFilter, daylist::kNoFilter);
        ShowDaySummary(CurrentDate, daylist::FullSummary);
        // Setting the calendar is a change of its day; its handler runs here, within
        // this guard, rather than through the signal's own error display.
        const bool changed = calendar->selectedDate() != today;
        {
            const QSignalBlocker block(calendar);
            calendar->setSelectedDate(today);
        }
        if (changed)
            calendarChange();
        DBTreeView1->collapseAll();
    } catch (...) {
        dialogs().message(QStringLiteral("错误，联系开发者"));
    }
}

void Tfrmmain::loadFavourites() { m_favourites->reload(m_qryfav); }

void Tfrmmain::FormShow() {
    LayoutInfoPanel();
    // The browser engine takes a good part of a second to start: the start page
    // opens once the window has painted itself (or shortly, should no paint come).
    m_homePagePending = true;
    QTimer::singleShot(250, this, &Tfrmmain::openHomePage);
}

void Tfrmmain::openHomePage() {
    if (!m_homePagePending)
        return;
    m_homePagePending = false;
    Guarded([this] { OpenArticleWindow(m_options.siteRoot + QString::fromLatin1(settings::kHomePagePath)); });
}

bool Tfrmmain::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // A maximised sub-window would add its caption to ours; the tab bar shows it already.
    if (event->type() == QEvent::WindowTitleChange && windowTitle() != kCaption)
        setWindowTitle(kCaption);
    if (event->type() == QEvent::Paint && m_homePagePending)
        QTimer::singleShot(0, this, &Tfrmmain::openHomePage);
    return handled;
}

void Tfrmmain::FormDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (m_gatherer)
        m_gatherer->StopAll();
}

void Tfrmmain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        Guarded([this] { FormShow(); });
    }
}

void Tfrmmain::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        FormDestroy();
}

// ---------------------------------------------------------------- day list and summary

void Tfrmmain::ShowDayList(const QString& day, int flagFilter, int readFilter) {
    daylist::FillDayList(m_qrytemp, *NextGrid1, day, flagFilter, readFilter);
}

void Tfrmmain::ShowDaySummary(const QString& day, int mode) {
    daylist::CountDay(m_qrytemp, day, counts);
    const QString line = daylist::SummaryLine(CurrentDate, counts, mode);
    if (!line.isNull())
        lblinfo->setText(line);
}

void Tfrmmain::LayoutInfoPanel() { daylist::LayoutInfoPanel(*NextGrid1, *pnlinfo); }
void Tfrmmain::NextGrid1Resize() { LayoutInfoPanel(); }

void Tfrmmain::RzToolbarButton1Click() {
    ShowDayList(CurrentDate, 3, daylist::kNoFilter);
    ShowDaySummary(CurrentDate, daylist::FavouriteOnly);
}
void Tfrmmain::RzToolbarButton2Click() {
    ShowDayList(CurrentDate, 2, daylist::kNoFilter);
    ShowDaySummary(CurrentDate, daylist::ImportantOnly);
}
void Tfrmmain::RzToolbarButton3Click() {
    ShowDayList(CurrentDate, daylist::kNoFilter, 1);
    ShowDaySummary(CurrentDate, daylist::ReadOnly);
}
void Tfrmmain::RzToolbarButton4Click() {
    ShowDayList(CurrentDate, daylist::kNoFilter, 0);
    ShowDaySummary(CurrentDate, daylist::UnreadOnly);
}

// ---------------------------------------------------------------- commands

void Tfrmmain::calendarChange() {
    const QDate chosen = calendar->selectedDate();
    if (chosen > m_options.today()) {
        dialogs().message(QStringLiteral("该日期没有数据"));
        return;
    }
    CurrentDate = dayText(chosen);
    m_gatherer->StartUpdate(CurrentDate);
    ShowDayList(CurrentDate, daylist::kNoFilter, daylist::kNoFilter);
    ShowDaySummary(CurrentDate, daylist::FullSummary);
}

void Tfrmmain::btn1Click() {
    const QDate today = m_options.today();
    if (m_gatherer->isRunning(today.toString(QStringLiteral("yyyy-M-d"))))
        return;
    m_gatherer->StartUpdate(today.toString(QStringLiteral("yyyy-MM-dd")));
}

void Tfrmmain::btn2Click() { articles->tile(); }
void Tfrmmain::btn4Click() { articles->cascade(); }
void Tfrmmain::WindowCascadeItemClick() { btn2Click(); }
void Tfrmmain::WindowTileItemClick() { btn4Click(); }

void Tfrmmain::bsSkinSpeedButton1Click() { OpenArticleWindow(m_options.siteRoot + QLatin1Char('/')); }

void Tfrmmain::FileNew1Execute() {
    OpenArticleWindow(QStringLiteral("NONAME") + QString::number(articles->windows().size() + 1));
}

void Tfrmmain::FileOpen1Execute() {
    const QString file = dialogs().openFile(this);
    if (!file.isEmpty())
        OpenArticleWindow(file);
}

void Tfrmmain::FileSaveAsItemClick() { m_update->checkNow(); }

void Tfrmmain::FileExit1Execute() { close(); }

void Tfrmmain::HelpAbout1Execute() {
    TAboutBox box(this);
    box.exec();
}

void Tfrmmain::bsknmdtbsbr1MouseDown(Qt::MouseButton, bool doubleClick, const QPoint& pos) {
    if (!doubleClick || articles->tabBar()->tabAt(pos) < 0)
        return;
    setUpdatesEnabled(false);
    articles->closeActiveWindow();
    setUpdatesEnabled(true);
}

article::Tfrmchild* Tfrmmain::OpenArticleWindow(const QString& address) {
    return articles->OpenArticleWindow(address);
}

// ---------------------------------------------------------------- item actions

void Tfrmmain::N3Click() { m_actions->markUnread(); }
void Tfrmmain::N2Click() { m_actions->markRead(); }
void Tfrmmain::z1Click() { m_actions->markImportant(); }
void Tfrmmain::N5Click() { m_actions->addToFavourites(); }
void Tfrmmain::N6Click() { m_actions->deleteSelected(); }
void Tfrmmain::NextGrid1CellDblClick(int, int row) { m_actions->open(row); }
// The grid itself starts the drag once the pointer passes the drag threshold.
void Tfrmmain::NextGrid1MouseDown() {}
void Tfrmmain::NextGrid1EndDrag() {}

} // namespace velmora::shell
