/*
 * Tests TitleIndexer, which brings the search index over news titles up to date from the database
 * file it is given by name. SetUp stores 4500 rows in one write transaction and makes sure the
 * search tables exist. The catchUp helper connects to upToDate and failed, starts one run, waits
 * for it to end and then disconnects the done handler. Tests read the watermark in
 * news_search_state and the per-row count in news_search_docsize. They check that the date index
 * is made only when the run's flag is true, and that destroying the indexer stops a long run with
 * index and watermark in step.
 */
#include "daylist/title_indexer.h"
#include "store/query.h"
#include "store/search.h"
#include "support/event_wait.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Each caller aliases its single result column as n, and this reads it from the first row.
long long number(store::Database& db, const char* sql) {
    store::Query q(&db);
    q.add(sql);
    q.open();
    return q.fieldAsInteger("n");
}

} // namespace

class TitleIndexerTest : public ::testing::Test, protected test::OpenNewsFile {
protected:
    void SetUp() override {
        db.writeTransaction([&] {
            for (int i = 0; i < 4500; ++i)
                test::insertRow(db, {.title = "较早的标题 " + std::to_string(i)});
        });
        store::EnsureSearchIndex(db);
    }
    // Runs one catch-up to its end; false when it failed or never ended.
    bool catchUp(daylist::TitleIndexer& indexer, bool whileNoRun = false) {
        bool done = false;
        const auto c = QObject::connect(&indexer, &daylist::TitleIndexer::upToDate, [&] { done = true; });
        QObject::connect(&indexer, &daylist::TitleIndexer::failed,
                         [&](const QString& why) { ADD_FAILURE() << why.toStdString(); });
        indexer.catchUp(whileNoRun);
        const bool ok = test::waitFor([&] { return done; });
        QObject::disconnect(c);
        return ok;
    }
};

TEST_F(TitleIndexerTest, IndexesEveryRowInBatchesAndLaterRowsOnTheNextCatchUp) {
    daylist::TitleIndexer indexer(db.fileName());
    ASSERT_TRUE(catchUp(indexer));
    // After 4500 rows, the watermark reads 4500 and docsize holds one entry per row.
    EXPECT_EQ(number(db, "select upto as n from news_search_state"), 4500);
    EXPECT_EQ(number(db, "select count(*) as n from news_search_docsize"), 4500);
    EXPECT_EQ(number(db, "select count(*) as n from sqlite_master where name='news_date'"), 1)
        << "the shipped schema has the date index";

    test::insertRow(db, {.title = "后来写入的标题"});
    // The second catch-up only takes in the later row, moving the watermark to 4501.
    ASSERT_TRUE(catchUp(indexer));
    EXPECT_EQ(number(db, "select upto as n from news_search_state"), 4501);
}

TEST_F(TitleIndexerTest, MakesTheDateIndexOfAnOlderFileOnlyWhenNoRunWrites) {
    // Dropping the date index makes the file look older. A plain catch-up leaves the index out;
    // catchUp(indexer, true) makes it.
    db.exec("drop index news_date");
    daylist::TitleIndexer indexer(db.fileName());
    ASSERT_TRUE(catchUp(indexer));
    EXPECT_EQ(number(db, "select count(*) as n from sqlite_master where name='news_date'"), 0);
    ASSERT_TRUE(catchUp(indexer, true));
    EXPECT_EQ(number(db, "select count(*) as n from sqlite_master where name='news_date'"), 1);
}

TEST_F(TitleIndexerTest, StopsAtOnceWhenTheWindowCloses) {
    db.writeTransaction([&] {
        for (int i = 0; i < 200000; ++i)
            test::insertRow(db, {.title = "很多很多的标题 " + std::to_string(i)});
    });
    {
        // The scope ends as soon as the watermark moves past 0, so the indexer is destroyed in the
        // middle of its run.
        daylist::TitleIndexer indexer(db.fileName());
        indexer.catchUp(true);
        test::waitFor([&] { return number(db, "select upto as n from news_search_state") > 0; });
    }
    const long long upTo = number(db, "select upto as n from news_search_state");
    // 204500 rows exist in all, so a lower watermark means the run was stopped early.
    EXPECT_LT(upTo, 204500) << "it did not run to the end before letting go";
    // Docsize entries equal the watermark, so every batch that was written also moved the
    // watermark.
    EXPECT_EQ(number(db, "select count(*) as n from news_search_docsize"), upTo) << "the index matches its watermark";
}
