/*
 * Reads, saves and removes listing rules in the catalogue's rule table, through Query and the sql
 * statements. Reads and removals first check that the table exists, so a catalogue without one
 * reads as having no rules and is never written to. A save makes the table inside its own
 * transaction. On a rename, it deletes the old rule and points the catalogue rows at the new name
 * before storing the row.
 */
#include "store/rule_table.h"

#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

namespace velmora::store {
namespace {

bool hasRuleTable(Database& cd) { return ReadInteger(cd, sql::kRuleTableExists, "n") > 0; }

} // namespace

void EnsureRuleTable(Database& cd) { cd.exec(sql::kCreateRuleTable); }

std::vector<RuleRow> ReadRules(Database& cd) {
    std::vector<RuleRow> rules;
    // A missing table gives an empty list and is not created here.
    if (!hasRuleTable(cd))
        return rules;
    Query q(&cd);
    q.add(sql::kRuleList);
    q.open();
    for (; !q.eof(); q.next())
        rules.push_back({q.fieldAsText("name"), q.fieldAsText("address"), q.fieldAsText("item"), q.fieldAsText("title"),
                         q.fieldAsText("link"), q.fieldAsText("date"), q.fieldAsText("date_format"),
                         q.fieldAsText("encoding")});
    return rules;
}

void SaveRule(Database& cd, const RuleRow& rule, const std::string& previousName) {
    cd.writeTransaction([&] {
        cd.exec(sql::kCreateRuleTable);
        // With no previous name, or the same name, the insert or replace alone overwrites the row.
        if (!previousName.empty() && previousName != rule.name) {
            Query drop(&cd);
            drop.add(sql::kRuleDelete);
            drop.setParam("p1", previousName);
            drop.execute();
            Query follow(&cd);
            follow.add(sql::kRuleRenameSources);
            follow.setParam("p1", previousName);
            follow.setParam("p2", rule.name);
            follow.execute();
        }
        Query q(&cd);
        q.add(sql::kRuleSave);
        // Kept in the order of kRuleSave's p1 to p8: dateFormat, the seventh, binds p7.
        const std::string* fields[] = {&rule.name, &rule.address, &rule.item,       &rule.title,
                                       &rule.link, &rule.date,    &rule.dateFormat, &rule.encoding};
        for (int i = 0; i < 8; ++i)
            q.setParam("p" + std::to_string(i + 1), *fields[i]);
        q.execute();
    });
}

void RemoveRule(Database& cd, const std::string& name) {
    // Without the table there is nothing to delete, and no write transaction opens.
    if (!hasRuleTable(cd))
        return;
    cd.writeTransaction([&] {
        Query q(&cd);
        q.add(sql::kRuleDelete);
        q.setParam("p1", name);
        q.execute();
    });
}

} // namespace velmora::store
