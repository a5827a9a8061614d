#include "store/database.h"
#include "store/kept_copies.h"
#include "store/query.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace velmora;

namespace {

std::vector<std::pair<std::string, std::string>> hits(store::Query& q) {
    std::vector<std::pair<std::string, std::string>> out;
    for (q.first(); !q.eof(); q.next())
        out.emplace_back(q.fieldAsText("title"), q.fieldAsText("excerpt"));
    return out;
}

} // namespace

class KeptCopiesTest : public ::testing::Test, protected test::OpenNewsFile {
protected:
    void SetUp() override {
        store::EnsureKeptCopies(db);
        store::EnsureKeptCopies(db); // a second start finds everything in place
    }
    long long filed(const std::string& title, const std::string& link) {
        return test::insertRow(db, {.title = title, .link = link, .flag = 3, .imageindex = 1});
    }
    void keep(long long id, const std::string& text, const std::string& title = "t") {
        store::StoreCopy(db, {id, "2026-12-13 10:00:00", "http://x/final", title, "", text, "<p>" + text + "</p>"});
    }
    int count(const char* table) {
        store::Query q(&db);
        q.add(std::string("select count(*) as n from ") + table);
        q.open();
        return static_cast<int>(q.fieldAsInteger("n"));
    }
    store::Query query{&db};
};

// An item waits in line until a copy is stored or it has failed three times; asking
// again gives it three more attempts.
TEST_F(KeptCopiesTest, TheLineKeepsFailuresUntilTheThirdAndForgetsStoredItems) {
    const long long a = filed("a", "http://x/a");
    const long long b = filed("b", "http://x/b");
    store::QueueCopy(db, a);
    store::QueueCopy(db, b);
    for (int i = 1; i <= 3; ++i) {
        store::RecordCopyFailure(db, a, "HTTP 404");
        const auto state = store::CopyAttempts(db, a);
        ASSERT_TRUE(state);
        EXPECT_EQ(*state, std::make_pair(i, std::string("HTTP 404")));
    }
    const auto pending = store::PendingCopies(db);
    ASSERT_EQ(pending.size(), 1u) << "given up after three failures";
    EXPECT_EQ(pending[0].newsId, b);
    EXPECT_EQ(pending[0].link, "http://x/b");

    store::QueueCopy(db, a);
    EXPECT_EQ(store::PendingCopies(db).size(), 2u) << "asked again, it is tried again";

    keep(b, "body");
    EXPECT_EQ(store::CopyAttempts(db, b), std::nullopt);
    ASSERT_EQ(store::PendingCopies(db).size(), 1u);
    EXPECT_EQ(store::ReadCopy(db, b)->address, "http://x/final");
}

// Deleting the favourite, or deleting the item from the list, takes its copy and its
// place in line with it; a copy arriving for an item deleted meanwhile is not kept.
TEST_F(KeptCopiesTest, DeletingTheItemDeletesItsCopy) {
    const char* deletions[] = {"delete from news where autoid=:p1", "update news set del=1 where autoid=:p1"};
    for (const char* deletion : deletions) {
        const long long id = filed("gone", "http://x/gone");
        store::QueueCopy(db, id);
        keep(id, "words in the body");
        store::QueueCopy(db, id);
        store::Query q(&db);
        q.add(deletion);
        q.setParam("p1", id);
        q.execute();
        EXPECT_EQ(store::ReadCopy(db, id), std::nullopt) << deletion;
        EXPECT_EQ(store::CopyAttempts(db, id), std::nullopt) << deletion;
        store::OpenCopySearch(query, "words", 10);
        EXPECT_TRUE(hits(query).empty()) << "the index forgets it too: " << deletion;
        keep(id, "late copy");
        EXPECT_EQ(store::ReadCopy(db, id), std::nullopt) << deletion;
    }
    EXPECT_EQ(count("kept_copy"), 0);
}

TEST_F(KeptCopiesTest, ACopyIsFoundByItsItemsLinkOrByTheAddressItCameFrom) {
    const long long old = filed("old", "http://x/page");
    keep(old, "old text");
    struct Case {
        const char* address;
        bool found;
    };
    const Case cases[] = {{"http://x/page", true}, {"http://x/final", true}, {"http://x/other", false}};
    for (const auto& [address, found] : cases)
        EXPECT_EQ(store::CopyForAddress(db, address).has_value(), found) << address;
    EXPECT_EQ(store::KeptIds(db), (std::unordered_set<long long>{old}));
    const long long copy = filed("copied favourite", "http://x/page");
    store::DuplicateCopy(db, old, copy);
    EXPECT_EQ(store::ReadCopy(db, copy)->text, "old text");
}

// A copy never takes more than the limit: an HTML body that does not fit goes, and
// the text is cut on a character boundary.
TEST_F(KeptCopiesTest, ACopyIsCutToTheLimit) {
    struct Case {
        std::string text, html;
        size_t limit;
        std::string keptText, keptHtml;
    };
    const Case cases[] = {
        {"短文", "<p>短文</p>", 100, "短文", "<p>短文</p>"},
        {"正文正文", "<p>正文正文</p>", 14, "正文正文", ""},
        {"正文正文", "<p>x</p>", 8, "正文", ""}, // 3 bytes a character: 8 bytes end inside the third
    };
    for (const auto& c : cases) {
        store::KeptCopy copy{.text = c.text, .html = c.html};
        store::FitCopy(copy, c.limit);
        EXPECT_EQ(copy.text, c.keptText) << c.limit;
        EXPECT_EQ(copy.html, c.keptHtml) << c.limit;
    }
    const long long big = filed("big", "http://x/big");
    keep(big, std::string(3 * 1024 * 1024, 'w'));
    const auto stored = store::ReadCopy(db, big);
    EXPECT_LE(stored->text.size() + stored->html.size(), store::kKeptCopyLimit);
}

// Words of a body or title, Chinese or Latin, long enough for the index or scanned
// for, each body hit with the passage around it.
TEST_F(KeptCopiesTest, SearchFindsWordsOfTheBodyWithAnExcerpt) {
    keep(filed("收录指南", "http://x/1"),
         "很多站长问到网站收录的问题。百度蜘蛛抓取频率与服务器响应速度有关，Sitemap helps crawlers find pages.",
         "收录指南");
    keep(filed("Robots notes", "http://x/2"), "其他内容。", "Robots notes");
    test::insertRow(db, {.title = "蜘蛛 without a copy", .link = "http://x/3"});
    struct Case {
        const char* wanted;
        std::vector<std::string> titles;
        const char* inExcerpt;
    };
    const Case cases[] = {
        {"百度蜘蛛", {"收录指南"}, "百度蜘蛛抓取"},
        {"sitemap HELPS", {"收录指南"}, "Sitemap helps"},
        {"蜘蛛", {"收录指南"}, "蜘蛛"},   // two characters: scanned
        {"Si", {"收录指南"}, "Si"},       // Latin too
        {"robots", {"Robots notes"}, ""}, // the title of a copy: no passage
        {"不存在的词", {}, ""},
        {"\"quoted\" OR x", {}, ""}, // no operator of the index's language
    };
    for (const auto& c : cases) {
        store::OpenCopySearch(query, c.wanted, 10);
        const auto found = hits(query);
        std::vector<std::string> titles;
        for (const auto& [title, excerpt] : found) {
            titles.push_back(title);
            if (*c.inExcerpt)
                EXPECT_NE(excerpt.find(c.inExcerpt), std::string::npos) << c.wanted << ": " << excerpt;
            else
                EXPECT_EQ(excerpt, "") << c.wanted;
        }
        EXPECT_EQ(titles, c.titles) << c.wanted;
    }
}
