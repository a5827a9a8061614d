#include "shell/frmmain.h"

#include "article/article_area.h"
#include "article/article_window.h"
#include "article/copy_keeper.h"
#include "config/settings.h"
#include "daylist/day_grid.h"
#include "daylist/day_list_panel.h"
#include "daylist/news_calendar.h"
#include "daylist/search_box.h"
#include "daylist/title_indexer.h"
#include "favourites/favourites_model.h"
#include "favourites/favourites_panel.h"
#include "gather/gatherer.h"
#include "gather/rule_catalogue.h"
#include "gather/run_log.h"
#include "shell/about_box.h"
#include "shell/dialogs.h"
#include "shell/folding_splitter.h"
#include "shell/keys_help.h"
#include "shell/rule_picking.h"
#include "shell/run_messages.h"
#include "shell/scheduler.h"
#include "sources/health_reader.h"
#include "sources/sources_window.h"
#include "store/kept_copies.h"
#include "update/credentials_dialog.h"
#include "update/updater.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <utility>

namespace velmora::shell {
namespace {

QString dayText(const QDate& d) { return d.toString(QStringLiteral("yyyy-M-d")); }

const QString kCaption = QStringLiteral("Tidewell");

// The window's first size, as the program has always opened.
constexpr int kFirstWidth = 949;
constexpr int kFirstHeight = 774;
// What the frame takes above and below the splitter: the menu bar, the toolbar, the
// status bar and the splitter's handle. The articles get the height that is left.
constexpr int kFrameHeight = 22 + 29 + 21 + 7;

} // namespace

Tfrmmain::Tfrmmain(ShellOptions options, QWidget* parent) : QMainWindow(parent), m_options(std::move(options)) {
    if (m_options.dialogs) {
        m_dialogs = m_options.dialogs;
    } else {
        m_ownDialogs = std::make_unique<Dialogs>(this);
        m_dialogs = m_ownDialogs.get();
    }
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
    buildStatusBar();

    resize(kFirstWidth, kFirstHeight);
    rzpnl1Splitter->setSizes(
        {kFirstHeight - kFrameHeight - FoldingSplitter::kBottomPanelHeight, FoldingSplitter::kBottomPanelHeight});
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    const QDir data(m_options.dataDir);
    m_settings = config::ReadOptions(data.filePath(QString::fromLatin1(config::kOptionsFile)));
    m_options.gather.concurrency = m_settings.concurrency;
    m_gatherer = new gather::Gatherer(data.filePath(QString::fromLatin1(settings::kNewsFile)).toStdString(),
                                      data.filePath(QString::fromLatin1(settings::kCatalogueFile)).toStdString(), this);
    m_gatherer->setSettings(m_options.gather);
    m_titleIndexer =
        new daylist::TitleIndexer(data.filePath(QString::fromLatin1(settings::kNewsFile)).toStdString(), this);
    const auto open = [this](const QString& address) { OpenArticleWindow(address); };
    m_dayList->setHooks({open, m_dialogs, [this] { return CurrentDate; }});
    m_favourites->setHooks({
        open,
        m_dialogs,
        [this] { return m_dayList->selectedItemId(); },
        [this](long long id) { m_dayList->markFiled(id); },
        [this] { ShowDaySummary(CurrentDate, daylist::FullSummary); },
        [this](const std::function<void()>& step) { Guarded(step); },
        [this](long long id) { keepCopy(id); },
        [this](const store::KeptCopy& copy) { articles->OpenKeptCopy(KeptPageOf(copy)); },
        [this](const QString& suggested) {
            return QFileDialog::getSaveFileName(this, QStringLiteral("导出"),
                                                QDir(QDir::homePath()).filePath(suggested),
                                                QStringLiteral("网页 (*.html)"));
        },
    });
    update::Updater::Setup setup;
    setup.infoFile =
        QUrl(m_options.siteRoot + QLatin1Char('/')).resolved(QUrl(QString::fromLatin1(settings::kUpdateInfoPath)));
    setup.currentVersion = QString::fromLatin1(settings::kVersionNumber);
    setup.appDir = m_options.programDir.isEmpty() ? m_options.dataDir : m_options.programDir;
    setup.userFiles = {QString::fromLatin1(settings::kNewsFile), QString::fromLatin1(settings::kCatalogueFile),
                       QString::fromLatin1(config::kOptionsFile)};
    setup.credentials = [this](const QString& realm, QString* user, QString* password) {
        return update::AskCredentials(this, realm, user, password);
    };
    m_updater = std::make_unique<update::Updater>(setup, *m_dialogs);
    m_updater->setPackageManaged(m_options.packageManaged);
    wire();
    buildBackground();
    FormCreate();
    m_updater->startAutomatic(m_options.updateCheckDelaySeconds);
}

Tfrmmain::~Tfrmmain() { FormDestroy(); }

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
    on(edtSearch, &daylist::SearchBox::dayRequested, &Tfrmmain::edtSearchEscape);
    connect(edtSearch, &daylist::SearchBox::searchRequested, this, [this](const QString& text) {
        Guarded([&] {
            m_dayList->setSearchScope(edtSearch->scope());
            m_dayList->showSearch(text);
        });
    });
    connect(m_dayList, &daylist::DayListPanel::failed, this, &Tfrmmain::ShowDefaultError);
    connect(m_dayList, &daylist::DayListPanel::keepCopyRequested, this,
            [this](long long id) { Guarded([&] { keepCopy(id); }); });
    // A deleted item leaves the favourites too: the tree shows no deleted row.
    connect(m_dayList, &daylist::DayListPanel::itemDeleted, this, [this](long long id) {
        if (m_favourites->model()->indexOfId(id).isValid())
            Guarded([this] { m_favourites->reload(); });
    });
    connect(m_favourites, &favourites::FavouritesPanel::exported, this, [this](const QString& file, int items) {
        stHint->setText(QStringLiteral("已导出 %1 条收藏到 %2").arg(items).arg(QDir::toNativeSeparators(file)));
    });
    on(NextGrid1->view(), &daylist::DayGridView::nextUnreadRequested, &Tfrmmain::NextGrid1Space);
    on(NextGrid1->view(), &daylist::DayGridView::escapePressed, &Tfrmmain::NextGrid1Escape);
    connect(SearchFocus1, &QAction::triggered, edtSearch, &daylist::SearchBox::focusForTyping);
    on(PreviousDay1, &QAction::triggered, &Tfrmmain::PreviousDay1Execute);
    on(NextDay1, &QAction::triggered, &Tfrmmain::NextDay1Execute);
    on(UpdateToday1, &QAction::triggered, &Tfrmmain::btn1Click);
    on(CloseWindow1, &QAction::triggered, &Tfrmmain::CloseWindow1Execute);
    on(HelpKeys1, &QAction::triggered, &Tfrmmain::HelpKeys1Execute);
    on(FileSources1, &QAction::triggered, &Tfrmmain::FileSources1Execute);
    on(FileOptions1, &QAction::triggered, &Tfrmmain::FileOptions1Execute);
    connect(m_dayList, &daylist::DayListPanel::sortChanged, this, [this](const QString& column, bool descending) {
        config::Options changed = m_settings;
        changed.sortColumn = column;
        changed.sortDescending = descending;
        Guarded([&] { applyOptions(changed); });
    });
    on(stSources, &QToolButton::clicked, &Tfrmmain::FileSources1Execute);
    connect(calendar, &QCalendarWidget::clicked, this,
            [this](const QDate& date) { Guarded([&] { calendarClicked(date); }); });
    on(NextGrid1, &daylist::DayGrid::resized, &Tfrmmain::NextGrid1Resize);
    on(NextGrid1->view(), &daylist::DayGridView::deleteRequested, &Tfrmmain::N6Click);

    connect(NextGrid1->view(), &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { Guarded([&] { NextGrid1CellDblClick(index.column(), index.row()); }); });
    connect(NextGrid1->view(), &daylist::DayGridView::openRequested, this,
            [this](int row) { Guarded([&] { NextGrid1CellDblClick(daylist::ColTitle, row); }); });

    // Favourites tree.
    bsSkinPopupMenu2 = m_favourites->menu;
    MenuItem1 = m_favourites->newRootFolderAction;
    MenuItem2 = m_favourites->newSubFolderAction;
    N7 = m_favourites->renameAction;
    on(MenuItem1, &QAction::triggered, &Tfrmmain::MenuItem1Click);
    on(MenuItem2, &QAction::triggered, &Tfrmmain::MenuItem2Click);
    on(N7, &QAction::triggered, &Tfrmmain::N7Click);
    const favourites::FavouritesTree* tree = m_favourites->tree;
    connect(tree, &QAbstractItemView::doubleClicked, this, [this] { Guarded([this] { DBTreeView1DblClick(); }); });
    connect(tree, &favourites::FavouritesTree::mousePressed, this,
            [this](Qt::MouseButton button, const QPoint& pos) { Guarded([&] { DBTreeView1MouseDown(button, pos); }); });
    connect(tree, &favourites::FavouritesTree::keyPressed, this,
            [this](int key) { Guarded([&] { DBTreeView1KeyDown(key); }); });
    connect(tree, &favourites::FavouritesTree::dragMoved, this,
            [this](QDragMoveEvent* event) { Guarded([&] { DBTreeView1DragOver(event); }); });
    connect(tree, &favourites::FavouritesTree::dropped, this,
            [this](QDropEvent* event) { Guarded([&] { DBTreeView1DragDrop(event); }); });
    // End of the favourites tree.

    connect(articles->tabBar(), &article::ArticleTabBar::mousePressed, this,
            [this](Qt::MouseButton b, bool dbl, const QPoint& pos) {
                Guarded([&] { bsknmdtbsbr1MouseDown(b, dbl, pos); });
            });
    connect(articles, &article::ArticleArea::windowCountChanged, this, [this](int count) {
        btn2->setEnabled(count > 0);
        btn4->setEnabled(count > 0);
    });
    connect(articles, &article::ArticleArea::errorRaised, this, [this](const QString& m) { ShowDefaultError(m); });
    connect(windowMenu, &QMenu::aboutToShow, this, [this] {
        articles->listWindowsIn(windowMenu, {WindowCascadeItem, WindowTileItem});
    });

    connect(m_gatherer, &gather::Gatherer::runStarted, st1,
            [this](const QDate& day) { st1->setText(RunningMessage(day)); });
    connect(m_gatherer, &gather::Gatherer::runFailed, st1, [this] { st1->setText(UpdateErrorMessage()); });
    connect(m_gatherer, &gather::Gatherer::sourceFinished, st1, [this](const gather::SourceResult& result) {
        if (result.storeFailed)
            st1->setText(UpdateErrorMessage());
    });
    connect(m_gatherer, &gather::Gatherer::runFinished, this,
            [this](const QString& day, const std::vector<gather::SourceResult>& results) {
                const int count = gather::InsertedBy(results);
                if (count != 0)
                    Guarded([this] { RefreshList(); });
                const auto failed = std::find_if(results.begin(), results.end(),
                                                 [](const gather::SourceResult& r) { return r.storeFailed; });
                st1->setText(failed == results.end()
                                 ? CompletionMessage(day, count)
                                 : StoreFailedMessage(day, QString::fromStdString(failed->error), count));
            });
    connect(m_gatherer, &gather::Gatherer::runFinished, this, [this] {
        Guarded([this] {
            calendar->refreshMarks();
            ShowSourceWarnings();
        });
        m_titleIndexer->catchUp(true);
    });
    connect(m_dayList, &daylist::DayListPanel::summaryChanged, this,
            [this] { Guarded([this] { calendar->refreshMarks(); }); });
    connect(m_updater.get(), &update::Updater::pageRequested, this,
            [this](const QUrl& page) { Guarded([&] { OpenArticleWindow(page.toString()); }); });
    // The article module is loaded when the first article window opens: loaded now,
    // before the update replaces it, the old program keeps the module it was built
    // with until the restart the user may put off.
    connect(m_updater.get(), &update::Updater::aboutToReplaceFiles, this, [] {
        try {
            article::LoadArticleWindows();
        } catch (const std::exception&) {
            // Without the module, article windows fail as they would have anyway.
        }
    });
    connect(m_updater.get(), &update::Updater::restartRequested, this, [](const QString& program) {
        QProcess::startDetached(program, {});
        // Leave the loop outright: a quit that asks every window first can be held up
        // by one still closing, leaving two copies running.
        QCoreApplication::exit(0);
    });
}

// ---------------------------------------------------------------- start-up and shutdown

void Tfrmmain::FormCreate() {
    try {
        const QString newsFile = QDir(m_options.dataDir).filePath(QString::fromLatin1(settings::kNewsFile));
        m_absnd.setFileName(newsFile.toStdString());
        m_absnd.setDatabaseName("nd");
        m_absnd.open();
        daylist::PrepareSearchIndex(m_absnd);
        startKeeper(newsFile);
        m_dayList->setDatabase(&m_absnd);
        m_favourites->setDatabase(&m_absnd);
        calendar->setDatabase(&m_absnd);
        m_favourites->reload();
        markItemsTold();
        m_dayList->setWatchWords(m_settings.watchWords);
        m_dayList->setSort(m_settings.sortColumn, m_settings.sortDescending);
        const QDate today = m_options.today();
        CurrentDate = dayText(today);
        ShowDayList(CurrentDate);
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
        calendar->refreshMarks();
        m_favourites->collapseAll();
    } catch (const std::exception& e) {
        startFailed(QString::fromUtf8(e.what()));
    } catch (...) {
        startFailed(QStringLiteral("未知错误"));
    }
}

void Tfrmmain::startFailed(const QString& cause) {
    dialogs().message(QStringLiteral("错误，联系开发者"));
    // The box says only that something failed; the status line says what, so the
    // empty window is not taken for a day without news.
    m_startFailure = QStringLiteral("无法打开资讯数据（%1）：%2")
                         .arg(QDir::toNativeSeparators(QDir(m_options.dataDir).absolutePath()), cause);
    st1->setText(m_startFailure);
    st1->setToolTip(m_startFailure);
}

void Tfrmmain::FormShow() {
    LayoutInfoPanel();
    // The browser engine takes a good part of a second to start: the start page
    // opens once the window has painted itself (or shortly, should no paint come).
    m_homePagePending = true;
    QTimer::singleShot(250, this, &Tfrmmain::openHomePage);
    // Titles stored since the last start (by any program), or a whole older file's,
    // are indexed once the window is up; searches read them one by one meanwhile.
    QTimer::singleShot(settings::kTitleIndexAfterShowMs, m_titleIndexer, [this] { m_titleIndexer->catchUp(); });
}

void Tfrmmain::openHomePage() {
    if (!m_homePagePending)
        return;
    // The day's rows are painted first: with the engine's start and the page's first
    // paint in the same turn of the event loop, the window would stop for both.
    if (m_dayList->isFilling()) {
        // Once: the paint event and the fallback timer both ask. The wait ends with
        // the list, so a list asked for again meanwhile is waited for in turn.
        if (!std::exchange(m_homePageAwaitsList, true))
            connect(
                m_dayList, &daylist::DayListPanel::listShown, this,
                [this] {
                    m_homePageAwaitsList = false;
                    openHomePage();
                },
                Qt::SingleShotConnection);
        return;
    }
    m_homePagePending = false;
    // The engine's libraries load on a worker meanwhile, so the window answers. The
    // engine starts, and the page's window is made, each from a timer rather than a
    // posted event: the paints already queued, the engine's start and the window's
    // first paint then run in turns of their own, none long enough to be felt.
    article::PreloadArticleWindows(this, [this] {
        QTimer::singleShot(1, this, [this] {
            // Should it fail, making the window loads the module again and says why.
            try {
                article::StartBrowserEngine();
            } catch (const std::exception&) {
            }
            QTimer::singleShot(1, this, [this] {
                bool made = false;
                Guarded([this, &made] {
                    // Start-up ends once the page has started loading.
                    watchStartPage(articles->OpenArticleWindow(
                        m_options.siteRoot + QString::fromLatin1(settings::kHomePagePath),
                        article::ArticleArea::Loading::NextTurn, [this] { emit startPageOpened(); }));
                    made = true;
                });
                // No window could be made (the error is shown): start-up ends here.
                if (!made)
                    emit startPageOpened();
            });
        });
    });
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
    if (keepsRunningOnClose()) {
        event->ignore();
        hide();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        FormDestroy();
}

// ---------------------------------------------------------------- kept copies

article::KeptPage Tfrmmain::KeptPageOf(const store::KeptCopy& copy) {
    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    return {text(copy.title),  text(copy.byline), text(copy.address),
            text(copy.keptAt), text(copy.text),   text(copy.html)};
}

void Tfrmmain::startKeeper(const QString& newsFile) {
    // The reader and its browser engine load with the first page to keep, never at start.
    m_keeper = new article::CopyKeeper(
        newsFile.toStdString(),
        [] {
            return std::unique_ptr<article::PageReader>(article::LoadPageReaders()(article::ReaderSettings{}, nullptr));
        },
        this);
    connect(m_keeper, &article::CopyKeeper::kept, this, [this] {
        stHint->setText(QStringLiteral("已保存全文"));
        Guarded([this] { m_favourites->refreshCopies(); });
    });
    connect(m_keeper, &article::CopyKeeper::failed, this,
            [this](long long, const QString& why) { stHint->setText(QStringLiteral("保存全文失败：%1").arg(why)); });
    articles->setCopyFinder([this](const QString& address) -> std::optional<article::KeptPage> {
        if (const auto copy = store::CopyForAddress(m_absnd, address.toStdString()))
            return KeptPageOf(*copy);
        return std::nullopt;
    });
    // What an earlier run left in line waits until the window is up and quiet.
    QTimer::singleShot(m_options.keepResumeDelayMs, this, [this] { Guarded([this] { m_keeper->resume(); }); });
}

void Tfrmmain::keepCopy(long long id) {
    if (m_keeper) {
        stHint->setText(QStringLiteral("正在后台保存全文..."));
        m_keeper->keep(id);
    }
}

// ---------------------------------------------------------------- day list and summary

void Tfrmmain::ShowDayList(const QString& day, store::ItemFilter filter) { m_dayList->showList(day, filter); }
void Tfrmmain::ShowDaySummary(const QString& day, daylist::SummaryMode mode) { m_dayList->showSummary(day, mode); }
void Tfrmmain::LayoutInfoPanel() { m_dayList->layoutInfoPanel(); }
void Tfrmmain::NextGrid1Resize() { LayoutInfoPanel(); }

void Tfrmmain::RzToolbarButton1Click() { m_dayList->showFiltered(store::ItemFilter::Favourite); }
void Tfrmmain::RzToolbarButton2Click() { m_dayList->showFiltered(store::ItemFilter::Important); }
void Tfrmmain::RzToolbarButton3Click() { m_dayList->showFiltered(store::ItemFilter::Read); }
void Tfrmmain::RzToolbarButton4Click() { m_dayList->showFiltered(store::ItemFilter::Unread); }

// ---------------------------------------------------------------- commands

void Tfrmmain::calendarChange() {
    const QDate chosen = calendar->selectedDate();
    if (chosen > m_options.today()) {
        dialogs().message(QStringLiteral("该日期没有数据"));
        return;
    }
    CurrentDate = dayText(chosen);
    if (chosen == m_options.today())
        gatherDayBefore(chosen);
    m_gatherer->StartUpdate(CurrentDate);
    ShowDayList(CurrentDate);
    ShowDaySummary(CurrentDate, daylist::FullSummary);
}

void Tfrmmain::btn1Click() {
    const QDate today = m_options.today();
    if (m_gatherer->isRunning(today.toString(QStringLiteral("yyyy-M-d"))))
        return;
    gatherDayBefore(today);
    m_gatherer->StartUpdate(today.toString(QStringLiteral("yyyy-MM-dd")));
}

void Tfrmmain::gatherDayBefore(const QDate& today) {
    // Left running past midnight, the program last gathered a day whose listings may
    // have gained items after that run: they would never be read, as today's runs
    // read today's listings. That day is read once more, in the same run as today.
    if (m_todayGathered.isValid() && m_todayGathered < today)
        m_gatherer->StartUpdate(m_todayGathered.toString(QStringLiteral("yyyy-MM-dd")));
    // Counted from here: a run whose catalogue cannot be read throws before.
    m_todayGathered = today;
}

void Tfrmmain::RefreshList() {
    if (!m_dayList->searchText().isEmpty()) {
        m_dayList->showSearch(m_dayList->searchText());
        return;
    }
    ShowDayList(CurrentDate);
    ShowDaySummary(CurrentDate, daylist::FullSummary);
}

void Tfrmmain::NextGrid1Escape() {
    // The search field says what is searched for; it empties as Esc there empties it.
    if (!m_dayList->searchText().isEmpty())
        edtSearch->clear();
    edtSearchEscape();
}

void Tfrmmain::edtSearchEscape() {
    if (m_dayList->searchText().isEmpty())
        return;
    m_dayList->leaveSearch();
    RefreshList();
    NextGrid1->view()->setFocus();
}

void Tfrmmain::calendarClicked(const QDate& date) {
    // Clicking the day already chosen changes no selection, yet shows the whole day:
    // it leaves a search, or a filter.
    if (date != calendar->selectedDate())
        return;
    if (!m_dayList->searchText().isEmpty()) {
        edtSearch->clear();
        edtSearchEscape();
    } else if (m_dayList->filter() != store::ItemFilter::All) {
        RefreshList();
    }
}

void Tfrmmain::NextGrid1Space() {
    stHint->setText(m_dayList->openNextUnread() ? QString() : QStringLiteral("没有未读的新闻"));
}

void Tfrmmain::Guarded(const std::function<void()>& handler) { ui::Guarded(*m_dialogs, handler); }

void Tfrmmain::ShowDefaultError(const QString& message) { ui::ShowDefaultError(*m_dialogs, message); }

void Tfrmmain::PreviousDay1Execute() { stepShownDay(-1); }
void Tfrmmain::NextDay1Execute() { stepShownDay(1); }

QDate Tfrmmain::shownDay() const {
    const QDate shown = QDate::fromString(CurrentDate, QStringLiteral("yyyy-M-d"));
    return shown.isValid() ? shown : calendar->selectedDate();
}

void Tfrmmain::stepShownDay(int days) {
    const QDate target = shownDay().addDays(days);
    if (target == calendar->selectedDate())
        calendarChange(); // the calendar would not signal a day it already shows
    else
        calendar->setSelectedDate(target);
}
void Tfrmmain::CloseWindow1Execute() { articles->closeActiveWindow(); }

void Tfrmmain::HelpKeys1Execute() { dialogs().message(KeysHelpText()); }

void Tfrmmain::FileSources1Execute() {
    const QDir data(m_options.dataDir);
    sources::SourcesWindow window({data.filePath(QString::fromLatin1(settings::kCatalogueFile)),
                                   {},
                                   [this] { return shownDay(); },
                                   m_dialogs,
                                   m_options.gather,
                                   &shell::PickIntoRuleEditor,
                                   data.filePath(QString::fromLatin1(settings::kNewsFile))},
                                  this);
    window.reload();
    // Runs go on while the window is open: it shows what each one did.
    connect(m_gatherer, &gather::Gatherer::runFinished, &window, [&window] { window.refreshHealth(); });
    window.exec();
    ShowSourceWarnings();
}

void Tfrmmain::FileOptions1Execute() {
    if (const auto edited = dialogs().editOptions(m_settings, this))
        applyOptions(*edited);
}

void Tfrmmain::applyOptions(const config::Options& options) {
    m_settings = options;
    m_options.gather.concurrency = options.concurrency;
    m_gatherer->setSettings(m_options.gather);
    m_dayList->setWatchWords(options.watchWords);
    m_dayList->setSort(options.sortColumn, options.sortDescending);
    m_scheduler->setInterval(options.intervalMinutes);
    const QString file = QDir(m_options.dataDir).filePath(QString::fromLatin1(config::kOptionsFile));
    if (!config::WriteOptions(file, options))
        dialogs().message(QStringLiteral("选项无法保存到 %1").arg(QDir::toNativeSeparators(file)));
}

void Tfrmmain::ShowSourceWarnings() {
    if (!m_sourceHealth) {
        m_sourceHealth = new sources::HealthReader(this);
        connect(m_sourceHealth, &sources::HealthReader::failed, this, &Tfrmmain::ShowDefaultError);
    }
    const QDir data(m_options.dataDir);
    m_sourceHealth->request(
        [cd = data.filePath(QString::fromLatin1(settings::kCatalogueFile)).toStdString(),
         nd = data.filePath(QString::fromLatin1(settings::kNewsFile)).toStdString()] {
            return sources::ReadHealthOfFiles(cd, nd);
        },
        [this](const std::vector<sources::SourceHealth>& health) {
            const auto n = std::count_if(health.begin(), health.end(), [](auto& h) { return h.needsAttention; });
            // A hidden indicator must not be heard either: screen readers read the status bar's children.
            stSources->setText(n > 0 ? QStringLiteral("%1 个来源需要注意").arg(n) : QString());
            stSources->setAccessibleName(stSources->text());
            stSources->setVisible(n > 0);
        });
}

void Tfrmmain::btn2Click() { articles->tile(); }
void Tfrmmain::btn4Click() { articles->cascade(); }
// "平铺窗口" is WindowCascadeItem, so it runs the tiling button's handler (see the menu).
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

void Tfrmmain::FileSaveAsItemClick() { m_updater->checkNow(); }

void Tfrmmain::FileExit1Execute() { quitProgram(); }

void Tfrmmain::HelpAbout1Execute() {
    TAboutBox box(m_options.dataDir, this);
    box.exec();
}

void Tfrmmain::bsknmdtbsbr1MouseDown(Qt::MouseButton, bool doubleClick, const QPoint& pos) {
    const int tab = articles->tabBar()->tabAt(pos);
    if (!doubleClick || tab < 0)
        return;
    // The first press made the tab's window the active one. A press that did not
    // (the right button's opens the window's menu) leaves another tab's window
    // active, and the double click must not close that one.
    if (tab != articles->tabBar()->currentIndex())
        return;
    setUpdatesEnabled(false);
    articles->closeActiveWindow();
    setUpdatesEnabled(true);
}

article::ArticleWindow* Tfrmmain::OpenArticleWindow(const QString& address) {
    return articles->OpenArticleWindow(address);
}

// ---------------------------------------------------------------- item actions

void Tfrmmain::N3Click() { m_dayList->actions().markUnread(); }
void Tfrmmain::N2Click() { m_dayList->actions().markRead(); }
void Tfrmmain::z1Click() { m_dayList->actions().markImportant(); }
void Tfrmmain::N5Click() { m_dayList->actions().addToFavourites(); }
void Tfrmmain::N6Click() { m_dayList->actions().deleteSelected(); }
void Tfrmmain::NextGrid1CellDblClick(int, int row) { m_dayList->actions().open(row); }

// ---------------------------------------------------------------- favourites

void Tfrmmain::MenuItem1Click() { m_favourites->newRootFolder(); }
void Tfrmmain::MenuItem2Click() { m_favourites->newSubFolder(); }
void Tfrmmain::N7Click() { m_favourites->renameSelected(); }
void Tfrmmain::DBTreeView1DblClick() { m_favourites->openSelected(); }
void Tfrmmain::DBTreeView1MouseDown(Qt::MouseButton button, const QPoint& pos) { m_favourites->mouseDown(button, pos); }
void Tfrmmain::DBTreeView1KeyDown(int key) { m_favourites->keyDown(key); }
void Tfrmmain::DBTreeView1DragOver(QDragMoveEvent* event) { m_favourites->dragOver(event); }
void Tfrmmain::DBTreeView1DragDrop(QDropEvent* event) { m_favourites->drop(event); }

} // namespace velmora::shell
