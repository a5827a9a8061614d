/*
 * Cuts a listing page into item lines using the four regular expressions of a source kind. The
 * item pattern finds each item's span in turn, and the date, link and title patterns are each
 * searched within that span alone, their first capture group giving the field. Every kind of the
 * table is compiled together on first use and shared by all callers.
 */
#include "gather/extraction.h"


#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <vector>
#include <memory>
#include <stdexcept>

namespace velmora::gather {
namespace {

// A compiled pattern; compiled and JIT-compiled once, then shared read-only by
// every worker (PCRE2 allows concurrent matching with one compiled pattern).
class Pattern {
public:
    explicit Pattern(std::string_view text) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // PCRE2_DOTALL lets a dot match line breaks, so one item may span several lines of the
        // page.
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), PCRE2_DOTALL, &error, &offset,
                               nullptr);
        if (!m_code)
            throw std::logic_error("bad pattern: " + std::string(text));
        pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
    }
    ~Pattern() { pcre2_code_free(m_code); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    pcre2_code* code() const { return m_code; }

private:
    pcre2_code* m_code;
};

struct CompiledScheme {
    Pattern item, date, link, title;
    explicit CompiledScheme(const SourceKind& k)
        : item(k.itemPattern), date(k.datePattern), link(k.linkPattern), title(k.titlePattern) {}
};

// Every kind of the table compiled once, at first use, in the table's order.
const CompiledScheme& compiled(const SourceKind& kind) {
    // A function static is built once even when first calls race, and a bad pattern in any kind
    // throws from here.
    static const std::vector<std::unique_ptr<CompiledScheme>> all = [] {
        std::vector<std::unique_ptr<CompiledScheme>> out;
        for (const SourceKind& k : SourceKinds())
            out.push_back(std::make_unique<CompiledScheme>(k));
        return out;
    }();
    const std::span<const SourceKind> kinds = SourceKinds();
    // The index comes from the pointer's place in the table, so kind must be an element of
    // SourceKinds() itself; a copy of one throws.
    if (&kind < kinds.data() || &kind >= kinds.data() + kinds.size())
        throw std::logic_error("a source kind outside the table");
    return *all[static_cast<size_t>(&kind - kinds.data())];
}

struct MatchData {
    // Room for four capture pairs; only group 0 and group 1 are read.
    pcre2_match_data* data = pcre2_match_data_create(4, nullptr);
    ~MatchData() { pcre2_match_data_free(data); }
};

// Searches subject from start; on a match gives group 0's end and group 1.
bool search(const Pattern& p, std::string_view subject, size_t start, MatchData& md, size_t& matchStart,
            size_t& matchEnd, std::string_view& group1) {
    const int rc = pcre2_match(p.code(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                               md.data, nullptr);
    // A negative code covers both no match and a matching error, and either one ends that search.
    if (rc < 0)
        return false;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
    matchStart = ov[0];
    matchEnd = ov[1];
    if (rc >= 2 && ov[2] != PCRE2_UNSET)
        group1 = subject.substr(ov[2], ov[3] - ov[2]);
    else
        group1 = {};
    return true;
}

} // namespace

std::vector<std::string> ExtractItems(std::string_view page, const SourceKind& kind, std::string_view linkPrefix) {
    const CompiledScheme& c = compiled(kind);
    MatchData md;
    std::vector<std::string> items;
    std::string title, link, date;
    size_t pos = 0;
    size_t begin = 0, end = 0, ignoredBegin = 0, ignoredEnd = 0;
    std::string_view group;
    // The offset check stops a search from starting past the end, which the step after an empty
    // match at the page's last byte would ask for.
    while (pos <= page.size() && search(c.item, page, pos, md, begin, end, group)) {
        const std::string_view item = page.substr(begin, end - begin);
        // The field searches reuse md, which works only because the item's bounds were copied out
        // of it already. group points into page, so it is copied into a string at once.
        if (search(c.date, item, 0, md, ignoredBegin, ignoredEnd, group))
            date.assign(group);
        if (search(c.link, item, 0, md, ignoredBegin, ignoredEnd, group)) {
            link.assign(linkPrefix);
            link.append(group);
        }
        if (search(c.title, item, 0, md, ignoredBegin, ignoredEnd, group))
            title.assign(group);
        std::string line;
        line.reserve(title.size() + link.size() + date.size() + 2);
        line.append(title).append("|").append(link).append("|").append(date);
        items.push_back(std::move(line));
        // An empty item match would be found again at the same place forever, so the next search
        // starts one byte on: an empty match at 7 resumes at 8.
        pos = end > begin ? end : end + 1;
    }
    return items;
}

} // namespace velmora::gather
