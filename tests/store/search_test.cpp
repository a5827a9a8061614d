#include "store/database.h"
#include "store/query.h"
#include "store/search.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

std::vector<std::string> titles(store::Query& q) {
    std::vector<std::string> out;
    for (q.first(); !q.eof(); q.next())
        out.push_back(q.fieldAsText("title"));
    return out;
}

} // namespace

class SearchTest : public ::testing::Test, protected test::OpenNewsFile {
protected:
    void SetUp() override {
        // Rows written before the index exists, as in a file from an older version.
        for (const char* t : {"站长网：搜索引擎优化指南", "百度调整算法", "Google Search Console", "优化",
                              "50% off_sale", "the \"quoted\" news"})
            test::insertRow(db, {.title = t});
        test::insertRow(db, {.title = "删除的搜索引擎新闻", .del = 1});
        test::insertRow(db, {.title = "搜索引擎文件夹", .pubdate = "", .imageindex = 0});
        test::insertRow(db, {.title = "收藏的搜索引擎文章", .imageindex = 1});
        EXPECT_TRUE(store::EnsureSearchIndex(db));
        EXPECT_FALSE(store::EnsureSearchIndex(db)) << "built once";
        query.setDatabase(&db);
    }
    std::vector<std::string> search(const std::string& text, int limit = 100) {
        store::OpenSearch(query, text, limit);
        return titles(query);
    }
    store::Query query;
};

TEST_F(SearchTest, FindsSubstringsOfEveryLengthNewestFirst) {
    using V = std::vector<std::string>;
    const std::pair<std::string, V> cases[] = {
        {"搜索引擎", {"收藏的搜索引擎文章", "站长网：搜索引擎优化指南"}},
        {"优化", {"优化", "站长网：搜索引擎优化指南"}},
        {"优", {"优化", "站长网：搜索引擎优化指南"}},
        {"search", {"Google Search Console"}},
        {"SE", {"Google Search Console"}},
        {"g", {"Google Search Console"}},
        {"%", {"50% off_sale"}},
        {"f_s", {"50% off_sale"}},
        {"_", {"50% off_sale"}},
        {"\"quoted\"", {"the \"quoted\" news"}},
        {"AND OR", {}},
        {"没有这个", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(search(text), expected) << text;
}

TEST_F(SearchTest, CountsBeyondTheLimit) {
    EXPECT_EQ(search("搜索", 1), std::vector<std::string>{"收藏的搜索引擎文章"});
    EXPECT_EQ(store::CountSearch(query, "搜索", 100), 2) << "deleted items and folders are not counted";
    EXPECT_EQ(store::CountSearch(query, "搜索引擎优化", 100), 1);
    EXPECT_EQ(store::CountSearch(query, "搜索引擎", 1), 1) << "counted up to the limit";
    EXPECT_EQ(store::CountSearch(query, "o", 1), 1);
}

TEST_F(SearchTest, RowsWrittenByAnotherConnectionAreFoundRenamedAndForgotten) {
    store::Database other(db.fileName(), "nd");
    other.open();
    other.exec("insert into news(title,link,pubdate) values('另一个程序写入的标题','http://x/o','2009-05-02')");
    EXPECT_EQ(search("程序写入"), std::vector<std::string>{"另一个程序写入的标题"});
    other.exec("update news set title='改过的名字' where link='http://x/o'");
    EXPECT_TRUE(search("程序写入").empty());
    EXPECT_EQ(search("改过的"), std::vector<std::string>{"改过的名字"});
    other.exec("delete from news where link='http://x/o'");
    EXPECT_TRUE(search("改过的").empty());
}

TEST_F(SearchTest, ADayGatheredLaterStillListsByItsDate) {
    test::insertRow(db, {.title = "补采的旧日搜索引擎新闻", .pubdate = "2009-04-01"});
    test::insertRow(db, {.title = "更晚一天的搜索引擎", .pubdate = "2009-05-03 08:00:00"});
    for (const char* text : {"搜索引擎", "搜"}) {
        const std::vector<std::string> found = search(text);
        ASSERT_FALSE(found.empty()) << text;
        EXPECT_EQ(found.front(), "更晚一天的搜索引擎") << text;
        EXPECT_EQ(found.back(), "补采的旧日搜索引擎新闻") << text << ": stored last, yet the oldest day";
    }
}
