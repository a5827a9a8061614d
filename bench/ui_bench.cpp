// Figures of the interface, printed, never asserted:
//   ui_bench startup DIR   shows the main window on DIR's databases, prints the wall
//                          clock when it is on screen (tools/bench computes start-up)
//   ui_bench daylist       ShowDayList + ShowDaySummary for a 500-item day of 1,000,000 rows
//   ui_bench articles      OpenArticleWindow to caption, and memory with 1 and 5 windows
#include "article/article_area.h"
#include "article/frmchild.h"
#include "big_db.h"
#include "daylist/day_grid.h"
#include "daylist/day_list_panel.h"
#include "daylist/news_calendar.h"
#include "gather/fetch_worker.h"
#include "shell/application.h"
#include "shell/frmmain.h"
#include "support/event_wait.h"
#include "support/news_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace velmora;

namespace {

shell::ShellOptions optionsFor(const QString& dir) {
    shell::ShellOptions o;
    o.dataDir = dir;
    o.siteRoot = QStringLiteral("http://127.0.0.1:9");
    o.updateCheckDelaySeconds = -1;
    return o;
}

// Resident memory of this process and of the browser processes it started, in MiB.
double TreeMemoryMiB() {
    double kib = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line, ppid, pid = entry.path().filename().string();
        double rss = 0;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0)
                ppid = line.substr(5);
            if (line.rfind("VmRSS:", 0) == 0)
                rss = std::stod(line.substr(6));
        }
        ppid.erase(0, ppid.find_first_not_of(" \t"));
        if (pid == self || ppid == self)
            kib += rss;
    }
    return kib / 1024.0;
}

void linkBigDatabase(const test::TempDir& dir, QDate lastDay) {
    std::filesystem::copy_file(bench::BigNewsDatabase(1000000, 2000, lastDay), dir.file("nd.cfg"));
    test::makeCatalogueFile(dir.file("cd.cfg"));
}

// The main window counts as shown when its first paint is done.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            static_cast<QWidget*>(watched)->removeEventFilter(this);
            QTimer::singleShot(0, [] {
                timespec ts{};
                clock_gettime(CLOCK_REALTIME, &ts);
                std::printf("shown-at-ns %lld\npeak-memory-mib %.1f\n",
                            static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec, bench::PeakMemoryMiB());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }
};

int startup(const QString& dir) {
    shell::Tfrmmain window(optionsFor(dir));
    FirstPaint probe;
    window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}

int daylistFigures() {
    test::TempDir dir;
    const QDate today = QDate::currentDate();
    linkBigDatabase(dir, today);
    shell::Tfrmmain window(optionsFor(QString::fromStdString(dir.path().string())));
    const QString day = today.toString("yyyy-M-d");
    const int rounds = 30;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i) {
        window.ShowDayList(day);
        window.ShowDaySummary(day, -1);
    }
    std::printf("ShowDayList + ShowDaySummary, %d rows listed: %.2f ms per call (%d rounds)\n",
                window.NextGrid1->model()->rowCount(), static_cast<double>(t.nsecsElapsed()) / 1e6 / rounds, rounds);
    gather::TgetRss::waitForAll(2000);
    return 0;
}

// Search across 1,000,000 stored titles, to the filled grid, and the calendar's marks.
int searchFigures() {
    test::TempDir dir;
    const QDate today = QDate::currentDate();
    linkBigDatabase(dir, today);
    shell::Tfrmmain window(optionsFor(QString::fromStdString(dir.path().string())));
    const auto time = [](const char* what, int rounds, const std::function<void()>& run) {
        run(); // the first call reads the pages from disk
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i)
            run();
        std::printf("%-58s %8.2f ms\n", what, static_cast<double>(t.nsecsElapsed()) / 1e6 / rounds);
    };
    const std::pair<const char*, const char*> searches[] = {
        {"search, 7 characters, 1 match", "第 123456 篇"},
        {"search, 4 characters, every row matches (2,000 listed)", "搜索引擎"},
        {"search, 2 characters, 10,000 matches", "56 "},
        {"search, 1 character, every row matches (2,000 listed)", "章"},
        {"search, 1 character, no match (whole scan)", "X"},
    };
    for (const auto& [what, text] : searches)
        time(what, 10, [&] { window.dayList()->showSearch(QString::fromUtf8(text)); });
    std::printf("  (last search listed %d rows: %s)\n", window.NextGrid1->model()->rowCount(),
                window.lblinfo->text().toStdString().c_str());
    time("calendar marks of the month shown", 30, [&] { window.calendar->refreshMarks(); });
    gather::TgetRss::waitForAll(2000);
    return 0;
}

int articleFigures() {
    test::TempDir dir;
    const std::string page = dir.file("page.html");
    std::ofstream(page) << "<html><head><title>Local page</title></head><body>" << std::string(2000, 'x')
                        << "</body></html>";
    article::ArticleArea area;
    area.resize(949, 500);
    area.show();
    QCoreApplication::processEvents();
    std::printf("memory before any window: %.0f MiB\n", TreeMemoryMiB());
    for (int i = 1; i <= 5; ++i) {
        QElapsedTimer t;
        t.start();
        article::ArticleWindow* w = area.OpenArticleWindow(QString::fromStdString(page));
        test::waitFor([&] { return w->windowTitle() == QLatin1String("Local page"); }, 30000);
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        test::waitFor([] { return false; }, 300); // let the renderer settle before reading memory
        std::printf("window %d: caption after %.0f ms, memory with %d window%s %.0f MiB\n", i, ms, i, i == 1 ? "" : "s",
                    TreeMemoryMiB());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    shell::PrepareProcess();
    shell::Application app(argc, argv);
    shell::UseChineseInterface(app);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("startup") && argc > 2)
        return startup(QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("daylist"))
        return daylistFigures();
    if (mode == QLatin1String("search"))
        return searchFigures();
    if (mode == QLatin1String("articles"))
        return articleFigures();
    if (mode == QLatin1String("makedb") && argc > 2) {
        linkBigDatabase(test::TempDir(), QDate::currentDate());
        std::filesystem::copy_file(bench::BigNewsDatabase(1000000, 2000, QDate::currentDate()),
                                   std::string(argv[2]) + "/nd.cfg", std::filesystem::copy_options::overwrite_existing);
        test::makeCatalogueFile(std::string(argv[2]) + "/cd.cfg");
        return 0;
    }
    std::fprintf(stderr, "usage: ui_bench startup DIR | daylist | articles | makedb DIR\n");
    return 2;
}
