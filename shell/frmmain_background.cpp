// Working in the background: scheduled runs of today, the tray icon, one
// notification per run and keeping the program running when its window closes.
// The parts report; this file wires them to the window's own handlers.
#include "shell/frmmain.h"

#include "article/article_window.h"
#include "config/settings.h"
#include "gather/rule_catalogue.h"
#include "gather/run_log.h"
#include "shell/start_page.h"
#include "sources/source_health.h"

#include "daylist/background_reader.h"
#include "daylist/day_grid.h"
#include "daylist/day_list_panel.h"
#include "daylist/day_summary.h"
#include "daylist/news_calendar.h"
#include "gather/gatherer.h"
#include "shell/dialogs.h"
#include "shell/notifier.h"
#include "shell/scheduler.h"
#include "shell/tray_icon.h"
#include "store/query.h"
#include "store/statements.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QUuid>

namespace velmora::shell {
namespace {

QString todayText(const QDate& d) { return d.toString(QStringLiteral("yyyy-M-d")); }

// A day's unread items stored after an autoid; highest gets the day's highest autoid.
std::vector<NewItem> UnseenOf(store::Database& db, const QString& day, long long after, long long* highest) {
    store::Query q(&db);
    q.add(store::sql::kDayItems);
    q.setParam("p1", day.toStdString());
    q.open();
    std::vector<NewItem> out;
    for (; !q.eof(); q.next()) {
        const long long id = q.fieldAsInteger("autoid");
        if (highest)
            *highest = std::max(*highest, id);
        if (id > after && q.fieldAsInteger("readed") == store::Unread)
            out.push_back({id, QString::fromStdString(q.fieldAsText("title"))});
    }
    return out;
}

} // namespace

void Tfrmmain::buildBackground() {
    m_network = m_options.network ? m_options.network() : MakeSystemNetworkState();
    m_scheduler = new Scheduler(
        *m_network, {[] { return QDateTime::currentDateTimeUtc(); }, [this] { return m_gatherer->isRunning(); }}, this);
    // A scheduled run is the update button's run: same checks, same status line.
    connect(m_scheduler, &Scheduler::runDue, this, [this] { Guarded([this] { btn1Click(); }); });

    tray = new TrayIcon(this);
    connect(tray, &TrayIcon::showRequested, this, [this] { Guarded([this] { showFromTray(); }); });
    connect(tray, &TrayIcon::updateRequested, this, [this] { Guarded([this] { btn1Click(); }); });
    connect(tray, &TrayIcon::quitRequested, this, [this] { Guarded([this] { quitProgram(); }); });

    const QDBusConnection bus =
        m_options.notificationBus.isEmpty()
            ? QDBusConnection::sessionBus()
            : QDBusConnection::connectToBus(m_options.notificationBus,
                                            QStringLiteral("velmora-notify-") + QUuid::createUuid().toString());
    m_notifier = new DesktopNotifier(bus, this);
    connect(m_notifier, &DesktopNotifier::viewRequested, this, [this] { Guarded([this] { showTold(); }); });

    m_todayReader = new daylist::BackgroundReader(this);
    connect(m_todayReader, &daylist::BackgroundReader::failed, this, &Tfrmmain::ShowDefaultError);
    connect(m_gatherer, &gather::Gatherer::runFinished, this, [this] {
        m_tellPending = true;
        readToday();
        // The overview standing in for the start page says what the run brought, and
        // after midnight, the new day.
        showOverview();
    });
    connect(m_dayList, &daylist::DayListPanel::summaryChanged, this, &Tfrmmain::readToday);
    m_scheduler->setInterval(m_settings.intervalMinutes);
    tray->showIfAvailable();
}

void Tfrmmain::readToday() {
    if (!m_absnd.isOpen())
        return;
    m_todayReader->setFile(m_absnd.fileName());
    const QString day = todayText(m_options.today());
    const long long after = m_toldUpTo;
    m_todayReader->request([this, day, after](store::Database& db, const daylist::BackgroundReader::Cancelled&) {
        store::Query q(&db);
        daylist::DayCounts counts;
        daylist::CountDay(q, day, counts);
        long long highest = after;
        auto fresh = std::make_shared<std::vector<NewItem>>(UnseenOf(db, day, after, &highest));
        return std::function<void()>([this, counts, fresh, highest] {
            tray->setCounts(counts.total, counts.unread);
            if (std::exchange(m_tellPending, false)) {
                m_toldUpTo = highest;
                tellNewItems(*fresh);
            }
        });
    });
}

bool Tfrmmain::readingToday() const { return m_todayReader && m_todayReader->busy(); }

void Tfrmmain::markItemsTold() {
    // What is stored already is not news; ids only grow, so the newest id divides
    // the two without reading the day's rows before the window shows.
    m_toldUpTo = store::ReadInteger(m_absnd, store::sql::kHighestItemId, "n");
}

void Tfrmmain::tellNewItems(const std::vector<NewItem>& fresh) {
    const std::vector<NewItem> worth = WorthTelling(fresh, m_settings.notify, m_settings.watchWords);
    if (worth.empty())
        return;
    m_told = worth;
    m_notifier->show(NotificationSummary(worth.size()), NotificationBody(worth));
}

void Tfrmmain::showTold() {
    showFromTray();
    const QDate today = m_options.today();
    if (calendar->selectedDate() != today)
        calendar->setSelectedDate(today);
    else if (!m_dayList->searchText().isEmpty())
        edtSearchEscape();
    // The first item told of is selected, so the person starts reading there.
    if (!m_told.empty())
        m_dayList->selectItem(m_told.front().id);
}

void Tfrmmain::showFromTray() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void Tfrmmain::quitProgram() {
    m_quitting = true;
    const bool hidden = isHidden();
    if (close() && hidden)
        QCoreApplication::quit();
}

void Tfrmmain::watchStartPage(article::ArticleWindow* page) {
    if (!page)
        return;
    connect(
        page, &article::ArticleWindow::loadFailed, this,
        [this, shown = QPointer<article::ArticleWindow>(page)] {
            if (!shown)
                return;
            m_overviewWindow = shown;
            // Its links open as the day list opens its items, found in the overview shown.
            connect(shown.data(), &article::ArticleWindow::localLinkClicked, this, [this](const QUrl& url) {
                Guarded([&] {
                    if (!m_overview)
                        return;
                    if (const Overview::Item* item = ClickedItem(*m_overview, url))
                        m_dayList->actions().openItem(item->id, item->link);
                });
            });
            showOverview();
        },
        Qt::SingleShotConnection);
}

void Tfrmmain::showOverview() {
    // Only while its tab still shows it: the page may have been left since.
    if (!m_overviewWindow || (m_overview && !m_overviewWindow->showsLocalPage()))
        return;
    const QDate today = m_options.today();
    auto o = std::make_shared<Overview>();
    o->day = QLocale().toString(today, QLocale::LongFormat);
    const auto show = [this, o] {
        if (!m_overviewWindow || (m_overview && !m_overviewWindow->showsLocalPage()))
            return;
        m_overview = o;
        // A run that changed nothing of it leaves the page as the user scrolled it.
        QString page = OverviewPage(*o);
        if (page == std::exchange(m_overviewPage, page) && m_overviewWindow->showsLocalPage())
            return;
        m_overviewWindow->showLocalPage(m_overviewPage, QUrl(QStringLiteral("about:blank")));
    };
    if (!m_absnd.isOpen())
        return Guarded(show);
    // The overview reads the day and the run log: on a worker, so the window answers
    // while the page that failed is replaced, and after each run. One reader for all
    // of them: a newer reading supersedes one still under way.
    if (!m_overviewReader) {
        m_overviewReader = new daylist::BackgroundReader(this);
        m_overviewReader->setFile(m_absnd.fileName());
        connect(m_overviewReader, &daylist::BackgroundReader::failed, this, &Tfrmmain::ShowDefaultError);
    }
    const std::string cdFile =
        QDir(m_options.dataDir).filePath(QString::fromLatin1(settings::kCatalogueFile)).toStdString();
    m_overviewReader->request([this, o, show, day = todayText(today), cdFile, words = m_settings.watchWords](
                                  store::Database& db, const daylist::BackgroundReader::Cancelled&) {
        store::Query q(&db);
        daylist::DayCounts counts;
        daylist::CountDay(q, day, counts);
        q.clear();
        q.add(store::sql::kDayItems);
        q.setParam("p1", day.toStdString());
        q.open();
        std::vector<Overview::Item> watched, others;
        for (; !q.eof(); q.next()) {
            const QString title = QString::fromStdString(q.fieldAsText("title"));
            const bool w = !WorthTelling({{0, title}}, config::NotifyMode::WatchedOnly, words).empty();
            (w ? watched : others)
                .push_back({title, QString::fromStdString(q.fieldAsText("link")), w,
                            static_cast<long long>(q.fieldAsInteger("autoid"))});
        }
        watched.insert(watched.end(), others.begin(), others.end());
        if (watched.size() > size_t(kOverviewItems))
            watched.resize(kOverviewItems);
        o->items = std::move(watched);
        store::Database cd(cdFile, "cd");
        cd.open();
        const auto rows = sources::ReadCatalogue(cd);
        const auto health = sources::HealthOfAll(rows, sources::ReadHealthResults(db), gather::LoadRules(cd));
        for (size_t i = 0; i < rows.size(); ++i)
            if (health[i].needsAttention)
                o->sources.emplace_back(rows[i].url, health[i].hint);
        o->total = counts.total;
        o->unread = counts.unread;
        return std::function<void()>([this, show] { Guarded(show); });
    });
}

bool Tfrmmain::keepsRunningOnClose() const { return !m_quitting && m_settings.keepInTray && tray->isShown(); }

} // namespace velmora::shell
