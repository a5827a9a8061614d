#pragma once

#include <string>
#include <vector>

namespace velmora::store {

class Database;

/// One row of the catalogue's rule table (cd.cfg, table rule), fields as stored.
struct RuleRow {
    std::string name;
    std::string address;
    std::string item;
    std::string title;
    std::string link;
    std::string date;
    std::string dateFormat;
    std::string encoding = "auto";

    bool operator==(const RuleRow&) const = default;
};

/// Makes the rule table when the catalogue has none (a file of an older version).
/// Throws StoreError.
void EnsureRuleTable(Database& cd);

/// Every rule by name; none when the catalogue has no rule table yet. Reads only.
/// Throws StoreError.
std::vector<RuleRow> ReadRules(Database& cd);

/// Stores a rule in one transaction, replacing the rule of its name. With a
/// previous name that differs, that rule goes and the catalogue rows naming it
/// follow the new name. Makes the table when missing. Throws StoreError.
void SaveRule(Database& cd, const RuleRow& rule, const std::string& previousName = {});

/// Removes a rule in one transaction; catalogue rows naming it stay (they report
/// the unknown kind). Throws StoreError.
void RemoveRule(Database& cd, const std::string& name);

} // namespace velmora::store
