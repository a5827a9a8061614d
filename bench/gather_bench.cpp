// A whole update run: 12 sources of 1,000 items each from 127.0.0.1 into an empty
// database, then the same run again with everything stored. Prints figures.
#include "big_db.h"
#include "gather/fetch_worker.h"
#include "gather/gatherer.h"
#include "store/database.h"
#include "support/http_server.h"
#include "support/news_fixture.h"
#include "support/sample_pages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>

using namespace velmora;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::TempDir dir;
    test::HttpServer server;
    test::makeNewsFile(dir.file("nd.cfg"));
    test::makeCatalogueFile(dir.file("cd.cfg"));
    {
        store::Database cd(dir.file("cd.cfg"), "cd");
        cd.open();
        // Twelve sources, each serving 1,000 numbered items. The item titles carry numeric
        // character references, so entity decoding is part of the measured work.
        for (int s = 0; s < 12; ++s) {
            const std::string page = test::Admin5Page(test::NumberedItems(
                0, 1000, "站长资讯：网站运营与搜索引擎优化 &#20013;&#25991; 第", "s" + std::to_string(s) + "/"));
            const std::string path = "/src" + std::to_string(s) + "/";
            // Each source serves its page under the name of the day that StartUpdate asks for.
            server.route(path + "2009-05-02.shtml", {200, page});
            test::addSource(cd, "admin5", server.base() + path, "1");
        }
    }
    gather::Gatherer gatherer(dir.file("nd.cfg"), dir.file("cd.cfg"));
    QString status;
    // Both runs use the same gatherer and database, so the second finds every item already stored.
    for (const char* label : {"first run (empty database)", "second run (all stored)"}) {
        QElapsedTimer t;
        QEventLoop loop;
        // Each run gets its own connection, removed afterwards, because the handler refers to this
        // iteration's loop, which is gone once the iteration ends.
        auto done = QObject::connect(
            &gatherer, &gather::Gatherer::runFinished,
            [&](const QString& day, const std::vector<gather::SourceResult>& results) {
                status = QStringLiteral("run for %1 finished, %2 stored").arg(day).arg(gather::InsertedBy(results));
                loop.quit();
            });
        t.start();
        gatherer.StartUpdate("2009-5-2");
        loop.exec();
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        QObject::disconnect(done);
        std::printf("%-28s %8.1f ms  stored %5d  %9.0f items/s  peak memory %.1f MiB\n  %s\n", label, ms,
                    gatherer.newCount(), gatherer.newCount() / (ms / 1000.0), bench::PeakMemoryMiB(),
                    status.toStdString().c_str());
        // Up to five seconds for the workers to wind down before the next run starts.
        gatherer.waitForWorkers(5000);
    }
    return 0;
}
