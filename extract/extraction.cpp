#include "extract/extraction.h"

#include "extract/codepage.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velmora::extract {

std::string NewsItem::text(const std::string& field) const { return unicode ? field : Cp936ToUtf8(field); }

std::string NewsItem::ToLine() const {
    std::string line;
    line.reserve(title.size() + link.size() + date.size() + 2);
    line.append(title).append("|").append(link).append("|").append(date);
    return line;
}

namespace {

// Match limits of the general path: far above what a listing of a few thousand
// items needs, far below what a hostile page could make the engine spend.
constexpr uint32_t kMatchLimit = 2'000'000;
constexpr uint32_t kDepthLimit = 10'000;

struct Found {
    size_t begin = 0;
    size_t end = 0;
    std::string_view group;
};

// Why a search found nothing: the page simply holds no more, an opening was never
// closed (the page is cut short or hostile), or the engine gave up.
struct Miss {
    enum class Kind { None, Unclosed, Limit } kind = Kind::None;
    size_t at = 0;
    std::string message;
};

// A pattern "<opening>(.*?)<closing>" with both ends literal text is searched as
// text: the first opening from the start position, then the first closing after
// it. When that closing is missing no later opening can close either, so a page of
// openings that never close costs one pass instead of one pass per opening.
struct Literal {
    std::string opening;
    std::string closing;
};

std::optional<Literal> asLiteral(std::string_view pattern) {
    static constexpr std::string_view kGroup = "(.*?)";
    const size_t group = pattern.find(kGroup);
    if (group == std::string_view::npos || pattern.find(kGroup, group + 1) != std::string_view::npos)
        return std::nullopt;
    auto unescape = [](std::string_view text) -> std::optional<std::string> {
        static constexpr std::string_view kMeta = "\\^$.|?*+()[]{}";
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\\') {
                // Only an escaped punctuation mark is that mark; "\d" and the like are classes.
                if (i + 1 >= text.size() || std::isalnum(static_cast<unsigned char>(text[i + 1])))
                    return std::nullopt;
                out += text[++i];
            } else if (kMeta.find(c) != std::string_view::npos) {
                return std::nullopt;
            } else {
                out += c;
            }
        }
        return out;
    };
    auto opening = unescape(pattern.substr(0, group));
    auto closing = unescape(pattern.substr(group + kGroup.size()));
    if (!opening || !closing || closing->empty())
        return std::nullopt;
    return Literal{std::move(*opening), std::move(*closing)};
}

class Pattern {
public:
    explicit Pattern(std::string_view text) : m_literal(asLiteral(text)) {
        if (m_literal)
            return;
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), PCRE2_DOTALL, &error, &offset,
                               nullptr);
        if (!m_code)
            throw std::logic_error("bad pattern: " + std::string(text));
        pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
    }
    ~Pattern() { pcre2_code_free(m_code); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    const std::optional<Literal>& literal() const { return m_literal; }
    pcre2_code* code() const { return m_code; }

private:
    std::optional<Literal> m_literal;
    pcre2_code* m_code = nullptr; // only for a pattern that is not literal
};

struct CompiledScheme {
    Pattern item, date, link, title;
    explicit CompiledScheme(const SourceKind& k)
        : item(k.itemPattern), date(k.datePattern), link(k.linkPattern), title(k.titlePattern) {}
};

// Every kind of the table compiled once, at first use; read-only afterwards, so all
// workers share it (PCRE2 allows concurrent matching with one compiled pattern).
const CompiledScheme* tableScheme(const SourceKind& kind) {
    static const std::vector<std::unique_ptr<CompiledScheme>> all = [] {
        std::vector<std::unique_ptr<CompiledScheme>> out;
        for (const SourceKind& k : SourceKinds())
            out.push_back(k.format == SourceKind::Format::Listing ? std::make_unique<CompiledScheme>(k) : nullptr);
        return out;
    }();
    const std::span<const SourceKind> kinds = SourceKinds();
    if (&kind < kinds.data() || &kind >= kinds.data() + kinds.size())
        return nullptr;
    return all[static_cast<size_t>(&kind - kinds.data())].get();
}

class Matcher {
public:
    Matcher() {
        m_data = pcre2_match_data_create(4, nullptr);
        m_context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(m_context, kMatchLimit);
        pcre2_set_depth_limit(m_context, kDepthLimit);
    }
    ~Matcher() {
        pcre2_match_context_free(m_context);
        pcre2_match_data_free(m_data);
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // The first match in subject at or after start, or why there is none.
    std::optional<Found> search(const Pattern& p, std::string_view subject, size_t start, Miss& miss) {
        miss = {};
        if (const auto& lit = p.literal())
            return searchLiteral(*lit, subject, start, miss);
        const int rc = pcre2_match(p.code(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                                   m_data, m_context);
        if (rc < 0) {
            if (rc != PCRE2_ERROR_NOMATCH) {
                PCRE2_UCHAR text[256];
                pcre2_get_error_message(rc, text, sizeof text);
                miss = {Miss::Kind::Limit, start, reinterpret_cast<const char*>(text)};
            }
            return std::nullopt;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m_data);
        Found f{ov[0], ov[1], {}};
        if (rc >= 2 && ov[2] != PCRE2_UNSET)
            f.group = subject.substr(ov[2], ov[3] - ov[2]);
        return f;
    }

private:
    static std::optional<Found> searchLiteral(const Literal& lit, std::string_view subject, size_t start, Miss& miss) {
        const size_t open = subject.find(lit.opening, start);
        if (open == std::string_view::npos)
            return std::nullopt;
        const size_t inner = open + lit.opening.size();
        const size_t close = subject.find(lit.closing, inner);
        if (close == std::string_view::npos) {
            miss = {Miss::Kind::Unclosed, open, {}};
            return std::nullopt;
        }
        return Found{open, close + lit.closing.size(), subject.substr(inner, close - inner)};
    }

    pcre2_match_data* m_data;
    pcre2_match_context* m_context;
};

} // namespace

Extraction ExtractItems(std::string_view page, const SourceKind& kind, std::string_view linkPrefix,
                        const std::function<bool()>& stopRequested) {
    std::unique_ptr<CompiledScheme> own;
    const CompiledScheme* c = tableScheme(kind);
    if (!c) {
        own = std::make_unique<CompiledScheme>(kind);
        c = own.get();
    }
    Matcher matcher;
    Extraction out;
    std::string title, link, date;
    size_t pos = 0;
    Miss miss;
    while (pos <= page.size()) {
        if (stopRequested && stopRequested()) {
            out.stopped = true;
            break;
        }
        const std::optional<Found> found = matcher.search(c->item, page, pos, miss);
        if (!found)
            break;
        const std::string_view item = page.substr(found->begin, found->end - found->begin);
        // Inside one item a missing field is no error: it keeps the previous item's value.
        // Only a pattern giving up is.
        const auto field = [&](const Pattern& p) {
            auto f = matcher.search(p, item, 0, miss);
            if (miss.kind == Miss::Kind::Limit)
                miss.at += found->begin;
            else
                miss = {};
            return f;
        };
        const auto d = field(c->date);
        const auto l = miss.kind == Miss::Kind::None ? field(c->link) : std::nullopt;
        const auto t = miss.kind == Miss::Kind::None ? field(c->title) : std::nullopt;
        if (miss.kind != Miss::Kind::None)
            break;
        if (d)
            date.assign(d->group);
        if (l) {
            link.assign(linkPrefix);
            link.append(l->group);
        }
        if (t)
            title.assign(t->group);
        out.items.push_back({title, link, date});
        pos = found->end > found->begin ? found->end : found->end + 1;
    }
    switch (miss.kind) {
    case Miss::Kind::None: break;
    case Miss::Kind::Unclosed:
        out.error = "an item opened at byte " + std::to_string(miss.at) + " is never closed";
        break;
    case Miss::Kind::Limit:
        out.error = "the page is too complex to read past byte " + std::to_string(miss.at) + ": " + miss.message;
        break;
    }
    out.listed = static_cast<int>(out.items.size());
    return out;
}

} // namespace velmora::extract
