#pragma once

#include "extract/listing_rule.h"
#include "store/rule_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::gather {

/// The error of a source whose key is neither a built-in kind nor a rule.
inline constexpr const char* kUnknownSourceKind = "未知的来源类型";

/// A stored rule as the extraction reads it; an unknown encoding name reads as automatic.
extract::ListingRule RuleFromRow(const store::RuleRow& row);
/// A rule as the catalogue stores it.
store::RuleRow RowFromRule(const extract::ListingRule& rule);

/// Every rule of the catalogue. Throws StoreError.
std::vector<extract::ListingRule> LoadRules(store::Database& cd);

/// Why a name cannot be a rule's, in words for the user; "" when it can. The keys
/// of the built-in kinds and "rss" are taken, and a name must not be blank.
std::string CheckRuleName(std::string_view name);

/// The rule a catalogue key names among rules, compared once trimmed; nullptr when none.
const extract::ListingRule* FindRule(const std::vector<extract::ListingRule>& rules, std::string_view key);

} // namespace velmora::gather
