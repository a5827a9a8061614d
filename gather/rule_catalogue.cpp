/*
 * Converts between the catalogue's stored rule rows and the listing rules the extraction reads,
 * loads every stored rule, and checks and looks up rule names. LoadRules goes through RuleFromRow,
 * so each loaded rule has had its encoding name resolved. A name is checked and found only after
 * trimming, and it must not clash with a built-in source kind's key.
 */
#include "gather/rule_catalogue.h"

#include "extract/source_kinds.h"
#include "extract/text_helpers.h"

namespace velmora::gather {

// The kinds table and the text helpers live in the extraction layer below.
using extract::FindSourceKind;
using extract::Trimmed;

extract::ListingRule RuleFromRow(const store::RuleRow& row) {
    extract::ListingRule rule;
    rule.name = row.name;
    rule.address = row.address;
    rule.itemPath = row.item;
    rule.titlePath = row.title;
    rule.linkPath = row.link;
    rule.datePath = row.date;
    rule.dateFormat = row.dateFormat;
    // An encoding name that PageEncodingFromName does not recognise, including an empty one, reads
    // as Automatic, so such a row still loads as a rule.
    rule.encoding = extract::PageEncodingFromName(row.encoding).value_or(extract::PageEncoding::Automatic);
    return rule;
}

store::RuleRow RowFromRule(const extract::ListingRule& rule) {
    return {rule.name,     rule.address,  rule.itemPath,   rule.titlePath,
            rule.linkPath, rule.datePath, rule.dateFormat, std::string(extract::PageEncodingName(rule.encoding))};
}

std::vector<extract::ListingRule> LoadRules(store::Database& cd) {
    std::vector<extract::ListingRule> rules;
    for (const store::RuleRow& row : store::ReadRules(cd))
        rules.push_back(RuleFromRow(row));
    return rules;
}

std::string CheckRuleName(std::string_view name) {
    const std::string_view key = extract::Trimmed(name);
    if (key.empty())
        return "请填写规则名称";
    // The trimmed name is what is compared, so " x " is refused wherever a built-in kind's key is
    // "x".
    if (extract::FindSourceKind(key))
        return "“" + std::string(key) + "”是内置来源类型的名称，请换一个";
    if (key.find('|') != std::string_view::npos)
        return "名称中不能有“|”";
    return {};
}

const extract::ListingRule* FindRule(const std::vector<extract::ListingRule>& rules, std::string_view key) {
    // Only the key is trimmed: stored names are compared as they are. The pointer returned points
    // into rules and stays valid only while that vector is not changed.
    key = extract::Trimmed(key);
    for (const extract::ListingRule& rule : rules)
        if (rule.name == key)
            return &rule;
    return nullptr;
}

} // namespace velmora::gather
