/*
 * Checks PreviewStore against StoreItems item by item. The preview gives each item a verdict and
 * the date it would be stored with, and writes nothing. What it marks as stored is exactly what
 * StoreItems then appends, and its counts of undated, refused and skipped items follow from the
 * same verdicts.
 */
#include "gather/item_store.h"
#include "gather/store_preview.h"
#include "store/query.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::gather;
using velmora::extract::NewsItem;

namespace {

class StorePreviewTest : public ::testing::Test, protected test::OpenNewsFile {
protected:
    // Reads the link and pubdate of every row in insertion order, to compare before and after.
    std::vector<std::pair<std::string, std::string>> stored() {
        store::Query q(&db);
        q.add("select link, pubdate from news order by autoid");
        q.open();
        std::vector<std::pair<std::string, std::string>> out;
        for (; !q.eof(); q.next())
            out.emplace_back(q.fieldAsText("link"), q.fieldAsText("pubdate"));
        return out;
    }
};

} // namespace

// The dry run must agree with the run item by item: what it says is stored is
// exactly what storing then stores, and nothing is written before that.
TEST_F(StorePreviewTest, SaysExactlyWhatStoringDoesAndWritesNothing) {
    // A deleted row holding a link, which must make that link count as already stored.
    test::insertRow(db, {.title = "old", .link = "http://x/old", .del = 1});
    struct Case {
        NewsItem item;
        StoreVerdict verdict;
        const char* date;
    };
    // The garbled date is bytes that read as no date, so it falls back to the day given; the last
    // item repeats the first item's link on the same page.
    const Case cases[] = {
        {{"dated", "http://x/1", "2009-5-1 08:00"}, StoreVerdict::Stored, "2009-05-01 08:00:00"},
        {{"no date", "http://x/2", ""}, StoreVerdict::StoredUndated, "2009-05-02"},
        {{"garbled date", "http://x/3", "\xB7\xA2\xB2\xBC\xD3\xDA 5-1"}, StoreVerdict::StoredUndated, "2009-05-02"},
        {{"script", "javascript:void(0)", "2009-05-02"}, StoreVerdict::NotWebLink, ""},
        {{"deleted before", "http://x/old", "2009-05-02"}, StoreVerdict::AlreadyStored, "2009-05-02"},
        {{"twice on the page", "http://x/1", "2009-05-02"}, StoreVerdict::RepeatedOnPage, "2009-05-02"},
    };
    std::vector<NewsItem> items;
    for (const Case& c : cases)
        items.push_back(c.item);
    const auto before = stored();

    const std::vector<PreviewedItem> preview = PreviewStore(db, items, "2009-05-02");
    EXPECT_EQ(stored(), before) << "a preview writes nothing";
    ASSERT_EQ(preview.size(), items.size());
    std::vector<std::pair<std::string, std::string>> expected = before;
    for (size_t i = 0; i < preview.size(); ++i) {
        EXPECT_EQ(preview[i].verdict, cases[i].verdict) << cases[i].item.title;
        EXPECT_EQ(preview[i].date, cases[i].date) << cases[i].item.title;
        // A stored verdict has no reason text, and every refused one has some.
        EXPECT_EQ(preview[i].stored(), VerdictText(preview[i].verdict).empty()) << "a refused item says why";
        if (preview[i].stored())
            expected.emplace_back(preview[i].link, preview[i].date);
    }

    const StoreOutcome outcome = StoreItems(db, items, "rule", "2009-05-02");
    EXPECT_EQ(stored(), expected) << "storing does what the preview said";
    // Undated two (no date and the garbled one), refused one (the script link), skipped two (the
    // deleted link and the repeat).
    EXPECT_EQ(outcome.undated, 2);
    EXPECT_EQ(outcome.refused, 1);
    EXPECT_EQ(outcome.skipped, 2);

    // With no day given, an item without a date has nowhere to go and gets NoDate.
    EXPECT_EQ(PreviewStore(db, {{"no day", "http://x/9", ""}}, "")[0].verdict, StoreVerdict::NoDate);
}
