/*
 * Tests how catalogue rows are read from and written to the url table of a catalogue file. Each
 * test gets a fresh file, opened as the Database "cd", and may seed rows with raw SQL before it
 * calls ReadCatalogue, WriteCatalogueRow or RemoveCatalogueRow. The cases fix several rules: how
 * stored text maps to typed rows, that rowid 0 inserts while a nonzero rowid changes that row, and
 * that a refused write throws and leaves no transaction open.
 */
#include "store/catalogue.h"
#include "store/database.h"
#include "store/query.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

struct CatalogueFile : ::testing::Test {
    test::TempDir dir;
    store::Database cd;

    // The file is made before open, because open refuses a missing file, as the DatabaseOpen tests
    // show.
    void SetUp() override {
        test::makeCatalogueFile(dir.file("cd.cfg"));
        cd.setFileName(dir.file("cd.cfg"));
        cd.setDatabaseName("cd");
        cd.open();
    }
    // The values are pasted into the SQL unescaped, so callers pass ready SQL literals. An
    // unquoted null stores SQL NULL.
    void insert(const char* values) {
        store::Query q(&cd);
        q.add(std::string("insert into url(pr_name,pr_url,utf8) values(") + values + ")");
        q.execute();
    }
};

} // namespace

TEST_F(CatalogueFile, RowsReadAsTypedValuesInRowidOrder) {
    // The rowid of 0 in each expectation is never compared. utf8 is true only for the exact text
    // '1', so '1 ' and 'true' read as false. Spaces in key and url are kept. A null column reads
    // as empty text, and nullField names the first null column, so pr_name is named when all three
    // are null.
    const struct {
        const char* values;
        store::CatalogueRow row;
    } cases[] = {
        {"'admin5','http://a/','0'", {0, "admin5", "http://a/", false, ""}},
        {"' rss ','http://b/feed ','1'", {0, " rss ", "http://b/feed ", true, ""}},
        {"'chinaz','http://c/','1 '", {0, "chinaz", "http://c/", false, ""}},
        {"'chinaz','http://c/','true'", {0, "chinaz", "http://c/", false, ""}},
        {"'jz123',null,'1'", {0, "jz123", "", true, "pr_url"}},
        {"null,null,null", {0, "", "", false, "pr_name"}},
    };
    for (const auto& c : cases)
        insert(c.values);
    const std::vector<store::CatalogueRow> rows = store::ReadCatalogue(cd);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        const store::CatalogueRow& want = cases[i].row;
        // Rows inserted into the fresh table get rowids 1, 2 and so on, and ReadCatalogue returns
        // them in rowid order, so row i has rowid i+1.
        EXPECT_EQ(rows[i].rowid, static_cast<std::int64_t>(i + 1)) << cases[i].values;
        EXPECT_EQ(rows[i].key, want.key) << cases[i].values;
        EXPECT_EQ(rows[i].url, want.url) << cases[i].values;
        EXPECT_EQ(rows[i].utf8, want.utf8) << cases[i].values;
        EXPECT_EQ(rows[i].nullField, want.nullField) << cases[i].values;
    }
}

TEST_F(CatalogueFile, WritesInsertChangeAndRemoveOneRow) {
    insert("'admin5','http://a/','0'");
    // A rowid of 0 inserts a new row. It follows admin5, so it gets rowid 2, and that rowid is
    // returned.
    const std::int64_t id = store::WriteCatalogueRow(cd, {0, "rss", "http://b/feed", true, ""});
    EXPECT_EQ(id, 2);
    // Rowid 1 overwrites every field of the existing row and returns the same rowid.
    EXPECT_EQ(store::WriteCatalogueRow(cd, {1, "chinaz", "http://c/", true, ""}), 1);
    std::vector<store::CatalogueRow> rows = store::ReadCatalogue(cd);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, "chinaz");
    EXPECT_TRUE(rows[0].utf8);
    EXPECT_EQ(rows[1].url, "http://b/feed");

    // The remaining row keeps rowid 2 and is not renumbered.
    store::RemoveCatalogueRow(cd, 1);
    rows = store::ReadCatalogue(cd);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rowid, 2);
}

TEST_F(CatalogueFile, AFailedWriteLeavesTheCatalogueAsItWas) {
    insert("'admin5','http://a/','0'");
    // The trigger aborts every insert on url, forcing WriteCatalogueRow to fail inside the store.
    cd.exec("create trigger refuse before insert on url begin select raise(abort, 'refused'); end");
    EXPECT_THROW(store::WriteCatalogueRow(cd, {0, "rss", "http://b/", true, ""}), store::StoreError);
    EXPECT_EQ(store::ReadCatalogue(cd).size(), 1u);
    // A false inTransaction shows that the failed write rolled its transaction back instead of
    // leaving it open.
    EXPECT_FALSE(cd.inTransaction());
}
