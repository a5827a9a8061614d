/*
 * Checks the rule-table helpers against a catalogue file. ReadRules returns the saved rows; the
 * test expects "a" before "b" although "b" was saved first. SaveRule adds a row or replaces the
 * one with the same name, and, given an old name, renames that row and the pr_name of the sources
 * that used it. RemoveRule drops only the rule row.
 */
#include "store/database.h"
#include "store/query.h"
#include "store/rule_table.h"
#include "support/news_fixture.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::TempDir;

namespace {

// Every field but the name is fixed, so two samples compare equal exactly when their names match.
store::RuleRow sample(const std::string& name) {
    return {name, "{yyyy}-{mm}-{dd}.html", "//ul/li", "a", "a/@href", "span", "", "gbk"};
}

} // namespace

// A catalogue made before rules existed has no rule table: reading finds none and
// writes nothing; the first save makes the table.
TEST(RuleTable, OldCatalogueReadsEmptyAndGainsTheTableOnSave) {
    TempDir dir;
    test::makeCatalogueFile(dir.file("cd.cfg"));
    store::Database cd(dir.file("cd.cfg"), "cd");
    cd.open();
    EXPECT_TRUE(store::ReadRules(cd).empty());
    // Removing a rule from a catalogue that has no rule table yet must not throw.
    store::RemoveRule(cd, "none");
    store::SaveRule(cd, sample("b"));
    store::SaveRule(cd, sample("a"));
    const auto rules = store::ReadRules(cd);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0], sample("a"));
    EXPECT_EQ(rules[1].name, "b");
}

TEST(RuleTable, SaveReplacesRenameFollowsRemoveKeepsSources) {
    TempDir dir;
    test::makeCatalogueFile(dir.file("cd.cfg"));
    store::Database cd(dir.file("cd.cfg"), "cd");
    cd.open();
    test::addSource(cd, "mine", "http://s.cn/news/", "0");
    store::SaveRule(cd, sample("mine"));
    store::RuleRow changed = sample("mine");
    changed.title = "a/text()";
    store::SaveRule(cd, changed);
    ASSERT_EQ(store::ReadRules(cd).size(), 1u);
    EXPECT_EQ(store::ReadRules(cd)[0].title, "a/text()");

    changed.name = "renamed";
    // The third argument is the name being replaced, so the row is renamed rather than added, and
    // url.pr_name follows the new name.
    store::SaveRule(cd, changed, "mine");
    ASSERT_EQ(store::ReadRules(cd).size(), 1u);
    EXPECT_EQ(store::ReadRules(cd)[0].name, "renamed");
    store::Query q(&cd);
    q.add("select pr_name from url where pr_url='http://s.cn/news/'");
    q.open();
    EXPECT_EQ(q.fieldAsText("pr_name"), "renamed");

    // Removing the rule leaves the source row alone: its pr_name still reads "renamed" below.
    store::RemoveRule(cd, "renamed");
    EXPECT_TRUE(store::ReadRules(cd).empty());
    q.open();
    EXPECT_EQ(q.fieldAsText("pr_name"), "renamed");
}
