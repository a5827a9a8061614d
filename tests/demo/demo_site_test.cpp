// The demo site must give the program what the real sites give it: every source of
// the demo catalogue, read by the gathering code itself, yields today's items with
// Chinese titles and links to pages that exist.
#include "extract/codepage.h"
#include "extract/source_kinds.h"
#include "gather/fetch_source.h"
#include "gather/item_store.h"
#include "gather/page_download.h"
#include "store/database.h"
#include "store/dates.h"
#include "store/query.h"
#include "support/news_fixture.h"

#include <QDate>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace velmora {
namespace {

class DemoSite : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string portFile = dir.file("port");
        site.start(QStringLiteral("python3"),
                   {QStringLiteral(VELMORA_DEMO_SITE), QStringLiteral("serve"), QStringLiteral("--port-file"),
                    QString::fromStdString(portFile), QStringLiteral("--day"), today.toString(Qt::ISODate)});
        ASSERT_TRUE(site.waitForStarted(5000));
        for (int i = 0; i < 200 && !std::filesystem::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream in(portFile);
        int port = 0;
        ASSERT_TRUE(in >> port) << "the site never said its port";
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override {
        site.terminate();
        site.waitForFinished(5000);
    }

    // The rows the demo puts into its catalogue, as the program reads them back.
    std::vector<std::tuple<std::string, std::string, std::string>> catalogue() {
        const std::string file = dir.file("cd.cfg");
        test::makeCatalogueFile(file);
        QProcess writer;
        writer.start(QStringLiteral("python3"), {QStringLiteral(VELMORA_DEMO_SITE), QStringLiteral("catalogue"),
                                                 QString::fromStdString(file), QString::fromStdString(base)});
        EXPECT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        store::Database cd;
        cd.setFileName(file);
        cd.open();
        store::Query q(&cd);
        q.add("select pr_name, pr_url, utf8 from url");
        q.open();
        std::vector<std::tuple<std::string, std::string, std::string>> rows;
        for (; !q.eof(); q.next())
            rows.emplace_back(q.fieldAsText("pr_name"), q.fieldAsText("pr_url"), q.fieldAsText("utf8"));
        return rows;
    }

    // Today's titles of each source, as the site writes them.
    std::map<std::string, std::set<QString>> titles() {
        QProcess lister;
        lister.start(QStringLiteral("python3"), {QStringLiteral(VELMORA_DEMO_SITE), QStringLiteral("titles")});
        EXPECT_TRUE(lister.waitForFinished(10000));
        std::map<std::string, std::set<QString>> out;
        for (const QString& line : QString::fromUtf8(lister.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            out[line.section(u'\t', 0, 0).toStdString()].insert(line.section(u'\t', 1));
        return out;
    }

    test::TempDir dir;
    QProcess site;
    std::string base;
    const QDate today = QDate::currentDate();
};

TEST_F(DemoSite, EverySourceYieldsTodaysItemsLinkingToPagesThatExist) {
    const auto rows = catalogue();
    std::set<std::string> kinds;
    for (const auto& [key, url, utf8] : rows)
        kinds.insert(key);
    EXPECT_EQ(kinds, (std::set<std::string>{"admin5", "chinaz", "jz123", "rss", "luntan"}));

    gather::GatherSettings settings;
    settings.limits = {5, 5};
    // The program puts those sites' own addresses before admin5 and jz123 links; here
    // the demo site stands in for them, as the demo's browser is told it does.
    settings.linkPrefixes["admin5"] = base + "/";
    settings.linkPrefixes["jz123"] = base;
    const std::string day = today.toString(Qt::ISODate).toStdString();
    const auto served = titles();
    for (const auto& [key, url, utf8] : rows) {
        SCOPED_TRACE(key);
        if (!extract::FindSourceKind(key))
            continue; // a kind this build does not read yet
        const gather::FetchedPage page = gather::FetchSource(key, url, utf8, today, settings, {});
        ASSERT_EQ(page.result.error, "");
        EXPECT_EQ(page.result.httpStatus, 200);
        EXPECT_GE(page.items.size(), 10u);
        EXPECT_LE(page.items.size(), 20u);
        std::set<std::string> links;
        std::set<QString> read;
        for (const extract::NewsItem& item : page.items) {
            const QString title = QString::fromStdString(item.text(item.title));
            SCOPED_TRACE(title.toStdString());
            read.insert(title);
            const auto date = store::normaliseDate(item.text(item.date));
            ASSERT_TRUE(date.has_value());
            EXPECT_EQ(date->substr(0, 11), day + " ") << "today, with a time of day";
            EXPECT_TRUE(links.insert(item.link).second) << "the store would skip a repeated link";
            const std::string link = item.text(item.link);
            EXPECT_TRUE(gather::IsWebLink(link));
            const gather::PageDownload article = gather::Download(link, settings.limits, {});
            EXPECT_EQ(article.status, 200) << link;
        }
        // Read back as written: a wrong encoding flag or a reference left undecoded shows here.
        EXPECT_EQ(read, served.at(key));
    }
}

} // namespace
} // namespace velmora
