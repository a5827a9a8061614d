// Working in the background: scheduled runs of today, the tray icon, one
// notification per run and keeping the program running when its window closes.
// The parts report; this file wires them to the window's own handlers.
#include "shell/frmmain.h"

#include "article/frmchild.h"
#include "config/settings.h"
#include "gather/rule_catalogue.h"
#include "gather/run_log.h"
#include "shell/start_page.h"
#include "sources/source_health.h"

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

} // namespace

void Tfrmmain::buildBackground() {
    m_network = m_options.network ? m_options.network() : MakeSystemNetworkState();
    m_scheduler = new Scheduler(*m_network,
                                {[] { return QDateTime::currentDateTimeUtc(); },
                                 [this] { return m_gatherer->StartedCount != m_gatherer->FinishedCount; }},
                                this);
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

    connect(m_gatherer, &gather::Gatherer::runFinished, this, [this] {
        Guarded([this] {
            tellNewItems();
            updateTray();
        });
    });
    connect(m_dayList, &daylist::DayListPanel::summaryChanged, this, [this] { Guarded([this] { updateTray(); }); });
    m_scheduler->setInterval(m_settings.intervalMinutes);
    tray->showIfAvailable();
}

std::vector<NewItem> Tfrmmain::todayUnseen(long long after, long long* highest) {
    store::Query q(&m_absnd);
    q.add(store::sql::kDayItems);
    q.setParam("p1", todayText(m_options.today()).toStdString());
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

void Tfrmmain::markItemsTold() {
    m_toldUpTo = 0;
    todayUnseen(0, &m_toldUpTo);
}

void Tfrmmain::tellNewItems() {
    if (!m_absnd.isOpen())
        return;
    long long highest = m_toldUpTo;
    const std::vector<NewItem> fresh = todayUnseen(m_toldUpTo, &highest);
    m_toldUpTo = highest;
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

void Tfrmmain::updateTray() {
    if (!m_absnd.isOpen())
        return;
    store::Query q(&m_absnd);
    daylist::DayCounts counts;
    daylist::CountDay(q, todayText(m_options.today()), counts);
    tray->setCounts(counts.total, counts.unread);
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
    article::ArticleWindow* window = page;
    connect(
        window, &article::ArticleWindow::loadFailed, this,
        [this, shown = QPointer<article::ArticleWindow>(window)] {
            Guarded([&] {
                if (!shown)
                    return;
                const QDate today = m_options.today();
                Overview o;
                o.day = QLocale().toString(today, QLocale::LongFormat);
                store::Query q(&m_absnd);
                daylist::DayCounts counts;
                if (m_absnd.isOpen()) {
                    daylist::CountDay(q, todayText(today), counts);
                    q.clear();
                    q.add(store::sql::kDayItems);
                    q.setParam("p1", todayText(today).toStdString());
                    q.open();
                    std::vector<Overview::Item> watched, others;
                    for (; !q.eof(); q.next()) {
                        const QString title = QString::fromStdString(q.fieldAsText("title"));
                        const bool w =
                            !WorthTelling({{0, title}}, config::NotifyMode::WatchedOnly, m_settings.watchWords).empty();
                        (w ? watched : others).push_back({title, QString::fromStdString(q.fieldAsText("link")), w});
                    }
                    watched.insert(watched.end(), others.begin(), others.end());
                    if (watched.size() > size_t(kOverviewItems))
                        watched.resize(kOverviewItems);
                    o.items = std::move(watched);
                    store::Database cd(
                        QDir(m_options.dataDir).filePath(QString::fromLatin1(settings::kCatalogueFile)).toStdString(),
                        "cd");
                    cd.open();
                    const auto rows = sources::ReadCatalogue(cd);
                    const auto health =
                        sources::HealthOfAll(rows, sources::ReadHealthResults(m_absnd), gather::LoadRules(cd));
                    for (size_t i = 0; i < rows.size(); ++i)
                        if (health[i].needsAttention)
                            o.sources.emplace_back(rows[i].url, health[i].hint);
                }
                o.total = counts.total;
                o.unread = counts.unread;
                shown->showLocalPage(OverviewPage(o), QUrl(QStringLiteral("about:blank")));
            });
        },
        Qt::SingleShotConnection);
}

bool Tfrmmain::keepsRunningOnClose() const { return !m_quitting && m_settings.keepInTray && tray->isShown(); }

} // namespace velmora::shell
