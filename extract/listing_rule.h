#pragma once

#include "extract/date_reader.h"
#include "extract/extraction.h"
#include "extract/page_encoding.h"

#include <QDate>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::extract {

/// How a listing page a user describes is read. Expressions are XPath 1.0 over the
/// page parsed as HTML; title, link and date are evaluated with an item as the
/// context node.
struct ListingRule {
    /// The key a catalogue row's pr_name names the rule by.
    std::string name;
    /// How a day's address is formed: a template with {yyyy}, {mm}, {m}, {dd}, {d},
    /// appended to the catalogue's address, or a whole address when it starts with
    /// http:// or https://. Empty, or without any day: the page lists recent items
    /// and the day's are picked by their dates.
    std::string address;
    std::string itemPath;
    std::string titlePath;
    std::string linkPath;
    /// Empty: items carry no date.
    std::string datePath;
    /// Qt's date letters ('yyyy-MM-dd HH:mm'), tried before the Chinese forms.
    std::string dateFormat;
    PageEncoding encoding = PageEncoding::Automatic;

    bool operator==(const ListingRule&) const = default;
};

/// The fields of a rule, for naming them in errors and diagnostics.
enum class RuleField { Item, Title, Link, Date };
/// "条目", "标题", "链接", "日期".
std::string_view RuleFieldLabel(RuleField field);

/// Why an XPath expression does not compile, in the program's words ("表达式有误：
/// Invalid expression，位置 3"); "" when it compiles. An empty expression is an
/// error for the item, title and link, and fine for the date.
std::string CheckExpression(std::string_view expression, RuleField field);

/// The first field of the rule whose expression does not compile, and why; nothing
/// when all compile.
std::optional<std::pair<RuleField, std::string>> CheckRule(const ListingRule& rule);

/// True when the rule's address names a day, so each page is one day's listing.
bool AddressHasDay(const ListingRule& rule);

/// The address of a day's page: the template's day filled in and joined to the
/// catalogue's address as ListingRule::address says.
std::string RuleAddress(const ListingRule& rule, std::string_view catalogueUrl, const QDate& day);

/// A link as the page means it: resolved against the page's address, or its
/// <base href> when given (itself resolved against the page's address), with
/// surrounding space removed. Nothing when it is not an http or https address with
/// a host afterwards; reason then says why.
std::optional<std::string> ResolveLink(std::string_view href, std::string_view pageUrl, std::string_view baseHref,
                                       std::string* reason = nullptr);

/// One item a rule found, in UTF-8.
struct RuleItem {
    std::string title;   ///< text with markup removed and white space collapsed
    std::string link;    ///< resolved address; the text as found when refused
    std::string date;    ///< stored form ('YYYY-MM-DD[ HH:MM:SS]'), "" when unread
    std::string rawDate; ///< the date text as the page gives it
    std::string refusal; ///< why the item is not stored (its link, no title, a repeated link); "" when it is
};

/// What the fields caught over a page, for the editor's preview.
struct RuleDiagnostics {
    int itemNodes = 0;   ///< nodes the item expression matched
    int emptyTitles = 0; ///< items whose title came out empty
    int datesRead = 0;   ///< items whose date text was read
    int datesUnread = 0; ///< items with a date text that could not be read (or none)
    std::string unreadExample;
    int refusedLinks = 0;
    std::string refusedExample; ///< the first refused link and why
    int otherDays = 0;          ///< items left out for being of another day
};

/// The items of a page read by a rule.
struct RuleExtraction {
    std::vector<RuleItem> items;
    RuleDiagnostics diagnostics;
    std::string charset; ///< what the page was read as
    /// Why the page could not be read by the rule at all: an expression that does
    /// not compile or ran past its work limit, a page that is not HTML. The items
    /// found before are kept.
    std::string error;
};

/// Reads a page's bytes (as downloaded, with its Content-Type header) by a rule.
/// When the rule's address has a day, every item the page lists is kept with its
/// own date; when it has none, only the items dated reference.day, and undated
/// ones only when that day is the day of reference.now. Links are resolved and
/// checked (see ResolveLink). No network access; expressions are bounded in work.
RuleExtraction ApplyRule(const ListingRule& rule, std::string_view body, std::string_view pageUrl,
                         std::string_view contentType, const DateReference& reference);

/// The entry point's reading of a page by a rule, as the run stores items: fields
/// in code page 936, dates in the stored form ("" when unread, so the item counts
/// as undated), a refused link as found (the store refuses and counts it). listed
/// is the number of nodes the item expression matched.
Extraction ExtractPage(const ListingRule& rule, std::string_view body, std::string_view pageUrl,
                       std::string_view contentType, const DateReference& reference);
/// ExtractPage's items out of a rule's reading already made, for a caller that
/// shows the reading as well.
Extraction AsExtraction(const RuleExtraction& read);

/// The diagnostics in the program's words, one line per field that needs a look:
/// "条目：匹配 0 个节点", "标题：3 条为空，不保存", "日期：20 条中 12 条无法识别（例如“发布于 5-1”）",
/// "链接：2 条被拒绝（…）".
std::vector<std::string> DescribeDiagnostics(const RuleExtraction& extraction);

} // namespace velmora::extract
