#pragma once

#include "config/options.h"
#include "daylist/day_summary.h"
#include "gather/gather_settings.h"
#include "shell/notifier.h"
#include "store/database.h"
#include "store/item_codes.h"

#include <QDate>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QToolBox;
class QToolButton;
class QTreeView;

namespace velmora::article {
class ArticleArea;
class ArticleWindow;
class CopyKeeper;
struct KeptPage;
} // namespace velmora::article
namespace velmora::store {
struct KeptCopy;
}
namespace velmora::daylist {
class BackgroundReader;
class DayGrid;
class DayListPanel;
class NewsCalendar;
class SearchBox;
class TitleIndexer;
} // namespace velmora::daylist
namespace velmora::gather {
class Gatherer;
}
namespace velmora::update {
class Updater;
}
namespace velmora::favourites {
class FavouritesPanel;
}
namespace velmora::sources {
class HealthReader;
}

namespace velmora::shell {

class FoldingSplitter;
class Dialogs;
class NetworkState;
struct Overview;
class Scheduler;
class TrayIcon;

/// What the main window takes from outside, so a test can set it.
struct ShellOptions {
    /// Folder of nd.cfg and cd.cfg.
    QString dataDir;
    /// The executable's folder, which an update replaces; "" for dataDir.
    QString programDir;
    /// The package manager updates this copy: an update is announced, never installed.
    bool packageManaged = false;
    /// Today's date.
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    /// Root of the maker's web site, without a closing "/".
    QString siteRoot;
    gather::GatherSettings gather;
    /// Seconds after start-up before the automatic update check; negative: none.
    int updateCheckDelaySeconds = 10;
    /// Milliseconds after start-up before pages left in line for a kept copy are read.
    int keepResumeDelayMs = 15000;
    /// Makes the network state scheduled runs wait for; empty: the system's.
    std::function<std::unique_ptr<NetworkState>()> network;
    /// Address of the D-Bus bus notifications go to; empty: the session bus.
    QString notificationBus;
    /// What the window and its panels say and ask through; the caller keeps it.
    /// nullptr: the window's own message boxes.
    Dialogs* dialogs = nullptr;
};

/// The main window: it builds the frame (menus, toolbar, tab bar, status line),
/// places the feature panels and wires everything in one place. Its fixed-name
/// handlers forward to the component that does the work.
class Tfrmmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tfrmmain(ShellOptions options, QWidget* parent = nullptr);
    ~Tfrmmain() override;

    /// The day shown, written 'yyyy-m-d'.
    QString CurrentDate;
    gather::Gatherer* gatherer() const { return m_gatherer; }
    daylist::DayListPanel* dayList() const { return m_dayList; }
    favourites::FavouritesPanel* favourites() const { return m_favourites; }
    daylist::TitleIndexer* titleIndexer() const { return m_titleIndexer; }
    /// True while today's counts (and a run's new items) are being read for the tray.
    bool readingToday() const;
    /// Why start-up could not open the data, as the status line says it; "" when it could.
    QString startFailure() const { return m_startFailure; }
    /// The prompts the window and its panels use.
    Dialogs& dialogs() const { return *m_dialogs; }
    /// Runs a handler; what it lets escape goes to the default error display (an
    /// error box through dialogs()) and the program goes on.
    void Guarded(const std::function<void()>& handler);
    /// The default error display for a message already caught.
    void ShowDefaultError(const QString& message);

    // The frame's controls.
    QMenu* fileMenu;
    QMenu* windowMenu;
    QMenu* helpMenu;
    QAction* FileSaveAsItem;
    QAction* FileExit1;
    QAction* WindowCascadeItem;
    QAction* WindowTileItem;
    QAction* HelpAbout1;
    QAction* FileNew1;
    QAction* FileOpen1;
    QAction* bsSkinSpeedButton1;
    QAction* btn1;
    QAction* btn2;
    QAction* btn4;
    QLabel* st1;
    QToolBox* advnvbr1;
    daylist::NewsCalendar* calendar;
    /// The search field at the right of the toolbar.
    daylist::SearchBox* edtSearch;
    /// The status bar's right part, for hints that are not the status line's own.
    QLabel* stHint;
    QAction* HelpKeys1;
    QAction* FileSources1;
    /// At the right of the status bar while sources need attention; opens the sources window.
    QToolButton* stSources;
    QAction* SearchFocus1;
    QAction* PreviousDay1;
    QAction* NextDay1;
    QAction* UpdateToday1;
    QAction* CloseWindow1;
    article::ArticleArea* articles;
    FoldingSplitter* rzpnl1Splitter;

    // Controls of the panels, under the names other parts and tests reach them by.
    QTreeView* DBTreeView1;
    daylist::DayGrid* NextGrid1;
    QWidget* pnlinfo;
    QLabel* lblinfo;
    QToolButton* RzToolbarButton1;
    QToolButton* RzToolbarButton2;
    QToolButton* RzToolbarButton3;
    QToolButton* RzToolbarButton4;
    QMenu* bsSkinPopupMenu1;
    QAction* N3;
    QAction* N2;
    QAction* z1;
    QAction* N5;
    QAction* N6;

signals:
    /// The start page's window was opened and its page started loading (or the window
    /// failed to open, which was reported): start-up is complete.
    void startPageOpened();

public:
    // Start-up and shutdown.
    void FormCreate();
    void FormShow();
    void FormDestroy();

    // The day list and its summary.
    void ShowDayList(const QString& day, store::ItemFilter filter = store::ItemFilter::All);
    void ShowDaySummary(const QString& day, daylist::SummaryMode mode);
    void LayoutInfoPanel();
    void NextGrid1Resize();
    void RzToolbarButton1Click();
    void RzToolbarButton2Click();
    void RzToolbarButton3Click();
    void RzToolbarButton4Click();

    // Commands.
    void calendarChange();
    void btn1Click();
    void btn2Click();
    void btn4Click();
    void bsSkinSpeedButton1Click();
    void WindowCascadeItemClick();
    void WindowTileItemClick();
    void FileNew1Execute();
    void FileOpen1Execute();
    void FileSaveAsItemClick();
    void FileExit1Execute();
    void HelpAbout1Execute();
    void bsknmdtbsbr1MouseDown(Qt::MouseButton button, bool doubleClick, const QPoint& pos);

    // Finding and reading.
    void NextGrid1Escape();
    void edtSearchEscape();
    void calendarClicked(const QDate& date);
    void NextGrid1Space();
    void PreviousDay1Execute();
    void NextDay1Execute();
    /// The day listed (CurrentDate), which the calendar may not show: it keeps a later day it refused.
    QDate shownDay() const;
    /// Shows the day that many days from the one listed, as picking it in the calendar does.
    void stepShownDay(int days);
    void CloseWindow1Execute();
    void HelpKeys1Execute();
    /// Lists the shown day again, or the search again while one is shown.
    void RefreshList();

    // Options.
    QAction* FileOptions1;
    void FileOptions1Execute();
    /// The options in force, as read from velmora.ini or last applied.
    const config::Options& options() const { return m_settings; }
    /// Puts options in force everywhere and writes them to velmora.ini (a message
    /// says when the file cannot be written; the options hold all the same).
    void applyOptions(const config::Options& options);

    // Working in the background.
    TrayIcon* tray = nullptr;
    Scheduler* scheduler() const { return m_scheduler; }
    /// Shows the window from the tray or a notification, in front.
    void showFromTray();
    /// Ends the program, also when the window would stay in the tray.
    void quitProgram();

    // Sources.
    void FileSources1Execute();
    /// Shows how many sources need attention, from the kept results.
    void ShowSourceWarnings();

    // Item actions.
    void N3Click();
    void N2Click();
    void z1Click();
    void N5Click();
    void N6Click();
    void NextGrid1CellDblClick(int column, int row);

    // Favourites.
    QMenu* bsSkinPopupMenu2 = nullptr;
    QAction* MenuItem1 = nullptr;
    QAction* MenuItem2 = nullptr;
    QAction* N7 = nullptr;
    void MenuItem1Click();
    void MenuItem2Click();
    void N7Click();
    void DBTreeView1DblClick();
    void DBTreeView1MouseDown(Qt::MouseButton button, const QPoint& pos);
    void DBTreeView1KeyDown(int key);
    void DBTreeView1DragOver(QDragMoveEvent* event);
    void DBTreeView1DragDrop(QDropEvent* event);

    /// The kept copies' keeper; null until the news file is open.
    article::CopyKeeper* keeper() const { return m_keeper; }
    /// Puts an item in line for a kept copy.
    void keepCopy(long long id);
    static article::KeptPage KeptPageOf(const store::KeptCopy& copy);

    /// Opens an address in a new article window.
    article::ArticleWindow* OpenArticleWindow(const QString& address);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    QWidget* buildBottomPanel();
    void buildStatusBar();
    void wire();
    void openHomePage();
    void startKeeper(const QString& newsFile);
    void buildBackground();
    void markItemsTold();
    /// Notifies of those of a run's new items the options say to tell of.
    void tellNewItems(const std::vector<NewItem>& fresh);
    /// Reads today's counts for the tray, and the items a run added when one ended, on
    /// a worker; the newest request's result is applied.
    void readToday();
    void showTold();
    bool keepsRunningOnClose() const;
    /// When the maker's home page fails to load, its tab shows today's overview.
    void watchStartPage(article::ArticleWindow* page);
    /// Reads today's overview on a worker and shows it in place of the start page,
    /// while the start page's tab shows the overview.
    void showOverview();
    /// Start-up could not open the data: the box the program always showed, and the
    /// cause in the status line.
    void startFailed(const QString& cause);
    /// Before a run of today: the day last gathered as today, once more, when the
    /// date has changed since.
    void gatherDayBefore(const QDate& today);

    ShellOptions m_options;
    config::Options m_settings;
    store::Database m_absnd;
    gather::Gatherer* m_gatherer = nullptr;
    daylist::TitleIndexer* m_titleIndexer = nullptr;
    sources::HealthReader* m_sourceHealth = nullptr;
    daylist::DayListPanel* m_dayList = nullptr;
    favourites::FavouritesPanel* m_favourites = nullptr;
    article::CopyKeeper* m_keeper = nullptr;
    // The prompts outlive the updater that talks through them.
    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs* m_dialogs = nullptr;
    std::unique_ptr<update::Updater> m_updater;
    bool m_shown = false;
    bool m_homePagePending = false;
    bool m_homePageAwaitsList = false;
    /// The start page's window once the maker's site could not be reached, and the
    /// overview it shows in its place (null until the first is shown).
    QPointer<article::ArticleWindow> m_overviewWindow;
    std::shared_ptr<Overview> m_overview;
    QString m_overviewPage;
    daylist::BackgroundReader* m_overviewReader = nullptr;
    QString m_startFailure;
    /// The day last gathered as today; the first run of a later today reads it once more.
    QDate m_todayGathered;
    bool m_destroyed = false;
    std::unique_ptr<NetworkState> m_network;
    Scheduler* m_scheduler = nullptr;
    DesktopNotifier* m_notifier = nullptr;
    /// Items up to this autoid were told of, or there at start.
    long long m_toldUpTo = 0;
    daylist::BackgroundReader* m_todayReader = nullptr;
    bool m_tellPending = false; ///< a run ended: the next reading of today tells its items
    std::vector<NewItem> m_told;
    bool m_quitting = false;
};

} // namespace velmora::shell
