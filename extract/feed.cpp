#include "extract/feed.h"

#include "extract/listing_rule.h"
#include "extract/text_helpers.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QXmlStreamReader>

#include <libxml/HTMLparser.h>

#include <optional>
#include <vector>

namespace velmora::extract {
namespace {

constexpr QLatin1StringView kRss1Namespace("http://purl.org/rss/1.0/");
constexpr QLatin1StringView kDublinCore("http://purl.org/dc/elements/1.1/");

// ---- Dates

// The offset of a zone as feeds write it, in seconds east of UTC; nothing for a zone
// that cannot be read without guessing. Every reader of this program reads "CST" as
// China Standard Time, which is what Chinese sites mean by it.
std::optional<int> zoneOffset(const QString& zone) {
    static const QHash<QString, int> names = {
        {QStringLiteral("GMT"), 0},  {QStringLiteral("UT"), 0},   {QStringLiteral("UTC"), 0},
        {QStringLiteral("Z"), 0},    {QStringLiteral("EST"), -5}, {QStringLiteral("EDT"), -4},
        {QStringLiteral("CDT"), -5}, {QStringLiteral("MST"), -7}, {QStringLiteral("MDT"), -6},
        {QStringLiteral("PST"), -8}, {QStringLiteral("PDT"), -7}, {QStringLiteral("CST"), 8},
    };
    const QString upper = zone.toUpper();
    if (const auto it = names.constFind(upper); it != names.constEnd())
        return *it * 3600;
    // "+0800", "+08:00", "GMT+8", "UTC+08:00", "GMT-0530".
    static const QRegularExpression numeric(QStringLiteral("^(?:GMT|UTC|UT)?([+-])(\\d{1,2})(?::?(\\d{2}))?$"));
    if (const auto m = numeric.match(upper); m.hasMatch()) {
        const int hours = m.captured(2).toInt();
        const int minutes = m.captured(3).toInt();
        // A two-digit group without minutes ("+08") is hours; "+0800" came as 08 and 00.
        if (hours > 14 || minutes > 59)
            return std::nullopt;
        return (hours * 3600 + minutes * 60) * (m.captured(1) == QStringLiteral("-") ? -1 : 1);
    }
    return std::nullopt;
}

// RFC 822 as feeds write it: the day name is optional, seconds may be missing, the
// year may have two digits, the zone is a name or an offset or absent.
struct Rfc822 {
    bool matched = false; ///< the text has this form, readable or not
    QDateTime when;       ///< invalid when the date, time or zone cannot be read
};

Rfc822 rfc822(QString text) {
    static const QRegularExpression dayName(QStringLiteral("^[A-Za-z]{3,9},?\\s*"));
    text.remove(dayName);
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2})\\s+([A-Za-z]{3})[A-Za-z]*\\.?\\s+(\\d{2,4})\\s+("
                                                        "\\d{1,2}):(\\d{2})(?::(\\d{2}))?(?:\\s+(\\S+))?$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return {};
    Rfc822 out;
    out.matched = true;
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    const int month = static_cast<int>(months.indexOf(m.captured(2).toLower())) + 1;
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2)
        year += year < 50 ? 2000 : 1900;
    const QDate date(year, month, m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return out;
    const QString zone = m.captured(7);
    if (zone.isEmpty()) {
        out.when = QDateTime(date, time); // no zone: the time is local
    } else if (const auto offset = zoneOffset(zone)) {
        out.when = QDateTime(date, time, QTimeZone(*offset));
    } else if (zone.contains(QLatin1Char('/'))) {
        // A zone by its full name ("Asia/Shanghai") is unambiguous; abbreviations are not.
        const QTimeZone named(zone.toLatin1());
        if (named.isValid())
            out.when = QDateTime(date, time, named);
    }
    return out;
}

// ISO 8601 with a time, as feeds write it; nothing when the text does not start like
// it. A date alone, or with a space before the time, is left to the date reader.
std::optional<QDateTime> iso8601(const QString& text) {
    static const QRegularExpression start(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T"));
    if (!start.match(text).hasMatch())
        return std::nullopt;
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    return when;
}

// The entry's date in the stored form, local time; "" when it cannot be read.
std::string entryDate(const QString& raw, const DateReference& reference) {
    const QString text = raw.simplified();
    if (text.isEmpty())
        return {};
    auto stored = [](const QDateTime& when) {
        return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()
                              : std::string();
    };
    if (const auto iso = iso8601(text))
        return stored(*iso);
    if (const Rfc822 r = rfc822(text); r.matched)
        return stored(r.when);
    const QByteArray utf8 = text.toUtf8();
    return ReadPageDate(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), reference)
        .value_or(std::string());
}

// ---- Titles

void appendCodePoint(QString& out, char32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        out += QChar(0xFFFD);
    else
        out += QString::fromUcs4(&c, 1);
}

// A reference starting at text[at] ('&'), decoded; nothing when it is not one.
std::optional<std::pair<QString, qsizetype>> reference(const QString& text, qsizetype at) {
    // Looked for only as far as the longest name reaches: a title of ampersands
    // without semicolons must not cost a pass over the rest of it for each one.
    constexpr qsizetype kLongest = 34;
    qsizetype semi = -1;
    for (qsizetype i = at + 1; i < text.size() && i - at <= kLongest; ++i)
        if (text[i] == QLatin1Char(';')) {
            semi = i;
            break;
        }
    if (semi < 0)
        return std::nullopt;
    const QString name = text.mid(at + 1, semi - at - 1);
    QString out;
    if (name.startsWith(QLatin1Char('#'))) {
        const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
        bool ok = false;
        const uint value = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok)
            return std::nullopt;
        appendCodePoint(out, value);
    } else {
        const QByteArray latin = name.toLatin1();
        const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(latin.constData()));
        if (!entity || name.isEmpty())
            return std::nullopt;
        appendCodePoint(out, entity->value);
    }
    return std::make_pair(out, semi + 1);
}

// Whether a tag breaks the line where it stands, so the words on its two sides stay apart.
bool breaksText(const QString& tag) {
    static const QRegularExpression breaking(
        QStringLiteral("^</?(br|p|div|li|ul|ol|tr|td|th|h[1-6]|hr|blockquote|table)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return breaking.match(tag).hasMatch();
}

// A fragment of HTML as text: tags and comments removed, references decoded once
// (so "&amp;lt;" stays "&lt;"), white space collapsed.
QString htmlText(const QString& html) {
    QString out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size();) {
        const QChar c = html[i];
        if (c == QLatin1Char('<') && i + 1 < html.size() &&
            (html[i + 1].isLetter() || html[i + 1] == QLatin1Char('/') || html[i + 1] == QLatin1Char('!') ||
             html[i + 1] == QLatin1Char('?'))) {
            const bool comment = html.mid(i, 4) == QStringLiteral("<!--");
            const qsizetype end = comment ? html.indexOf(QStringLiteral("-->"), i + 4) : html.indexOf('>', i + 1);
            if (end < 0)
                break; // an unclosed tag at the end hides the rest, as a browser shows it
            if (!comment && breaksText(html.mid(i, end - i + 1)))
                out += QLatin1Char(' ');
            i = end + (comment ? 3 : 1);
            continue;
        }
        if (c == QLatin1Char('&')) {
            if (const auto decoded = reference(html, i)) {
                out += decoded->first;
                i = decoded->second;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out.simplified();
}

// ---- Links

// xml:base as it applies to each open element: the innermost one, each resolved
// against the one around it, the feed's address outermost.
class Bases {
public:
    explicit Bases(const QUrl& feed) { m_stack.push_back(feed); }
    void enter(const QXmlStreamAttributes& attributes) {
        const QStringView base =
            attributes.value(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("base"));
        m_stack.push_back(base.isNull() ? m_stack.back() : m_stack.back().resolved(QUrl(base.trimmed().toString())));
    }
    void leave() {
        if (m_stack.size() > 1)
            m_stack.pop_back();
    }
    const QUrl& current() const { return m_stack.back(); }

private:
    std::vector<QUrl> m_stack;
};

std::string link(const QString& href, const QUrl& base) {
    const QByteArray text = href.toUtf8();
    const std::string_view view(text.constData(), static_cast<size_t>(text.size()));
    const QByteArray baseText = base.toEncoded();
    if (auto resolved =
            ResolveLink(view, std::string_view(baseText.constData(), static_cast<size_t>(baseText.size())), {}))
        return *resolved;
    return std::string(Trimmed(view));
}

// ---- Reading

struct Entry {
    QString title;
    std::string link;
    QString date;
    int datePriority = 0; ///< a feed's own date field wins over Dublin Core's
};

// The text of the element the reader stands on, up to its end: character data of
// nested elements too (an XHTML title), and whether any of it was a CDATA section.
QString elementText(QXmlStreamReader& xml, bool& sawCdata) {
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            ++depth;
        else if (xml.isEndElement())
            --depth;
        else if (xml.isCharacters()) {
            sawCdata = sawCdata || xml.isCDATA();
            text += xml.text();
        } else if (xml.isEntityReference()) {
            text += xml.text();
        }
    }
    return text;
}

} // namespace

Extraction ParseFeed(std::string_view document, std::string_view feedUrl, const DateReference& reference) {
    Extraction out;
    QXmlStreamReader xml(QByteArray(document.data(), static_cast<qsizetype>(document.size())));
    enum class Kind { Unknown, Rss, Atom } kind = Kind::Unknown;
    QString entryNamespace;
    Bases bases(QUrl(QString::fromUtf8(feedUrl.data(), static_cast<qsizetype>(feedUrl.size())).trimmed()));
    const std::string day = reference.day.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    const bool readOnItsDay = reference.day == reference.now.date();

    int depth = 0;      // of the element the reader is in
    int entryDepth = 0; // of the entry being read; 0 outside one
    Entry entry;
    auto finish = [&] {
        ++out.listed;
        const std::string date = entryDate(entry.date, reference);
        if (date.empty() ? !readOnItsDay : !date.starts_with(day))
            return;
        out.items.push_back({entry.title.simplified().toStdString(), entry.link, date, true});
    };
    auto isEntry = [&](const QXmlStreamReader& x) {
        return x.name() == (kind == Kind::Rss ? QLatin1StringView("item") : QLatin1StringView("entry")) &&
               (kind == Kind::Atom ? x.namespaceUri() == entryNamespace
                                   : x.namespaceUri().isEmpty() || x.namespaceUri() == kRss1Namespace);
    };

    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            if (entryDepth > 0 && depth == entryDepth) {
                entryDepth = 0;
                finish();
            }
            --depth;
            bases.leave();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        ++depth;
        bases.enter(xml.attributes());
        const QStringView name = xml.name();
        if (kind == Kind::Unknown) {
            if (name == QLatin1StringView("rss") || name == QLatin1StringView("RDF")) {
                kind = Kind::Rss;
            } else if (name == QLatin1StringView("feed")) {
                kind = Kind::Atom;
                entryNamespace = xml.namespaceUri().toString();
            } else {
                out.error = "这不是 RSS 或 Atom 订阅源";
                return out;
            }
            continue;
        }
        if (entryDepth == 0) {
            if (isEntry(xml)) {
                entryDepth = depth;
                entryNamespace = xml.namespaceUri().toString();
                entry = {};
            }
            continue;
        }
        if (depth != entryDepth + 1)
            continue; // <source><title> and the like belong to something else
        const bool own = xml.namespaceUri() == entryNamespace;
        if (own && name == QLatin1StringView("title")) {
            const bool html = xml.attributes().value(QLatin1StringView("type")) == QLatin1StringView("html");
            bool cdata = false;
            const QString text = elementText(xml, cdata);
            entry.title = html || cdata ? htmlText(text) : text;
        } else if (own && name == QLatin1StringView("link")) {
            if (kind == Kind::Rss) {
                const QUrl base = bases.current();
                bool cdata = false;
                entry.link = link(elementText(xml, cdata), base);
            } else {
                // Atom: the alternate link (rel absent or "alternate") is the article.
                const QStringView rel = xml.attributes().value(QLatin1StringView("rel"));
                const QStringView href = xml.attributes().value(QLatin1StringView("href"));
                if ((rel.isEmpty() || rel == QLatin1StringView("alternate")) && entry.link.empty() && !href.isEmpty())
                    entry.link = link(href.toString(), bases.current());
            }
        } else {
            // pubDate / published first, then updated, then Dublin Core's date.
            int priority = 0;
            if (own && name == QLatin1StringView(kind == Kind::Rss ? "pubDate" : "published"))
                priority = 3;
            else if (own && kind == Kind::Atom && name == QLatin1StringView("updated"))
                priority = 2;
            else if (xml.namespaceUri() == kDublinCore && name == QLatin1StringView("date"))
                priority = 1;
            if (priority > entry.datePriority) {
                bool cdata = false;
                entry.date = elementText(xml, cdata);
                entry.datePriority = priority;
            }
        }
        // A field read to its end has left the reader on its end element.
        if (xml.isEndElement()) {
            --depth;
            bases.leave();
        }
    }
    if (kind == Kind::Unknown) {
        out.error = "这不是 RSS 或 Atom 订阅源";
    } else if (xml.hasError()) {
        // The parser's own words stay beside ours, as the HTTP client's do.
        out.error = "订阅源的 XML 格式有误（第 " + std::to_string(xml.lineNumber()) + " 行）：" +
                    xml.errorString().toStdString();
    }
    return out;
}

} // namespace velmora::extract
