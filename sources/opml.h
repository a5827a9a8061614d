#pragma once

#include "store/rule_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::sources {

/// A catalogue row as an OPML outline carries it.
struct OpmlSource {
    std::string key; ///< pr_name: a built-in kind, "rss" or a rule's name
    std::string url; ///< pr_url
    bool utf8 = false;

    bool operator==(const OpmlSource&) const = default;
};

/// An OPML 2.0 document of the catalogue: feeds as standard outlines (type="rss",
/// text, title, xmlUrl, htmlUrl), listing sources as outlines and rules as
/// elements of the velmora: namespace, so another reader still sees the feeds.
std::string WriteOpml(const std::vector<OpmlSource>& sources, const std::vector<store::RuleRow>& rules);

/// What a file holds, read without running or fetching anything.
struct OpmlContent {
    std::vector<OpmlSource> sources; ///< every outline with an address, in file order
    std::vector<store::RuleRow> rules;
    /// Outlines left out while reading and why ("没有地址"); each a line for the user.
    std::vector<std::string> skipped;
    /// Why the file was refused as a whole: not OPML, not well-formed, a DTD
    /// (entities could expand without end or reach outside), larger than allowed.
    /// Nothing else is read then.
    std::string error;
};

/// Reads an OPML file's bytes. Refuses any DTD before it is processed.
OpmlContent ReadOpml(std::string_view bytes);

/// The largest file read; a catalogue of thousands of sources fits many times over.
inline constexpr std::size_t kMaxOpmlBytes = 16u << 20;

} // namespace velmora::sources

namespace velmora::sources {

/// What an import adds to a catalogue, and what it leaves out and why.
struct ImportPlan {
    std::vector<OpmlSource> sources;
    std::vector<store::RuleRow> rules;
    int skippedSources = 0;
    /// One line per thing left out, sources and rules alike.
    std::vector<std::string> reasons;

    /// "导入 N 个来源，跳过 M 个".
    std::string summary() const;
};

/// Decides what of a file goes into a catalogue holding the given addresses and
/// rule names: rules whose name is free and whose expressions compile; sources
/// with an http or https address with a host not in the catalogue (nor earlier in
/// the file), of a built-in kind, "rss", or a rule the catalogue has or gains.
ImportPlan PlanImport(const OpmlContent& content, const std::vector<std::string>& catalogueUrls,
                      const std::vector<std::string>& ruleNames);

} // namespace velmora::sources
