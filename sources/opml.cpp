/*
 * Converts the catalogue's sources and listing rules to and from OPML 2.0, and decides which parts
 * of a read file an import may add. WriteOpml and ReadOpml share kRuleAttributes, so each rule
 * field is written and read under the same attribute name. ReadOpml streams tokens and refuses the
 * whole file on a DTD, an entity reference, a root other than opml, or an XML error. Otherwise it
 * collects rules, sources and reasons for skipped outlines. PlanImport then filters that content
 * against the catalogue, rules first, so sources may use rules the same file brings.
 */
#include "sources/opml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace velmora::sources {
namespace {

// The same URI marks the velmora elements and attributes when writing and matches them when
// reading. Files written under another value would be read as having no rules or listing kinds.
constexpr auto kNamespace = "urn:velmora:opml:1";

QString q(const std::string& s) { return QString::fromStdString(s); }

// Pairs an attribute name with a pointer to a string member of store::RuleRow, so one loop can
// write or fill every field through rule.*field.
struct RuleAttribute {
    const char* name;
    std::string store::RuleRow::*field;
};
constexpr RuleAttribute kRuleAttributes[] = {
    {"name", &store::RuleRow::name},
    {"address", &store::RuleRow::address},
    {"item", &store::RuleRow::item},
    {"title", &store::RuleRow::title},
    {"link", &store::RuleRow::link},
    {"date", &store::RuleRow::date},
    {"dateFormat", &store::RuleRow::dateFormat},
    {"encoding", &store::RuleRow::encoding},
};

} // namespace

std::string WriteOpml(const std::vector<OpmlSource>& sources, const std::vector<store::RuleRow>& rules) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Declared on the root, so every velmora element and attribute below uses this one prefix.
    xml.writeNamespace(QString::fromLatin1(kNamespace), QStringLiteral("velmora"));
    xml.writeStartElement(QStringLiteral("opml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("head"));
    xml.writeTextElement(QStringLiteral("title"), QStringLiteral("Velmora 来源"));
    // Rules go in head as velmora:rule elements, so a reader that ignores unknown elements still
    // sees the feeds in body.
    for (const store::RuleRow& rule : rules) {
        xml.writeStartElement(QString::fromLatin1(kNamespace), QStringLiteral("rule"));
        for (const RuleAttribute& a : kRuleAttributes)
            xml.writeAttribute(QString::fromLatin1(a.name), q(rule.*a.field));
        xml.writeEndElement();
    }
    xml.writeEndElement(); // head
    xml.writeStartElement(QStringLiteral("body"));
    for (const OpmlSource& s : sources) {
        xml.writeStartElement(QStringLiteral("outline"));
        xml.writeAttribute(QStringLiteral("text"), q(s.url));
        xml.writeAttribute(QStringLiteral("title"), q(s.url));
        // Only "rss" sources get the standard feed attributes. Every other kind is carried in
        // velmora:kind and velmora:url, and utf8 is written as "1" or "0" for both.
        if (s.key == "rss") {
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rss"));
            xml.writeAttribute(QStringLiteral("xmlUrl"), q(s.url));
            xml.writeAttribute(QStringLiteral("htmlUrl"), q(s.url));
        } else {
            xml.writeAttribute(QString::fromLatin1(kNamespace), QStringLiteral("kind"), q(s.key));
            xml.writeAttribute(QString::fromLatin1(kNamespace), QStringLiteral("url"), q(s.url));
        }
        xml.writeAttribute(QString::fromLatin1(kNamespace), QStringLiteral("utf8"),
                           s.utf8 ? QStringLiteral("1") : QStringLiteral("0"));
        xml.writeEndElement();
    }
    xml.writeEndElement(); // body
    xml.writeEndElement(); // opml
    xml.writeEndDocument();
    return out.toStdString();
}

OpmlContent ReadOpml(std::string_view bytes) {
    OpmlContent out;
    // Checked before any parsing, so an oversized file costs no XML work.
    if (bytes.size() > kMaxOpmlBytes) {
        out.error = "文件太大（超过 16 MB）";
        return out;
    }
    QXmlStreamReader xml(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    const QString ns = QString::fromLatin1(kNamespace);
    bool sawOpml = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            // A DTD is where entity bombs and external entities live; OPML needs none.
            out = {};
            out.error = "文件含有 DTD（文档类型声明），为安全起见不导入";
            return out;
        }
        // As with a DTD, everything gathered so far is dropped and the whole file is refused.
        if (token == QXmlStreamReader::EntityReference) {
            out = {};
            out.error = "文件引用了未定义的实体，不导入";
            return out;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Only the first start element decides whether this is OPML; the elements after it are
        // matched by name wherever they sit.
        if (!sawOpml) {
            if (xml.name() != QLatin1String("opml")) {
                out.error = "这不是 OPML 文件";
                return out;
            }
            sawOpml = true;
            continue;
        }
        const QXmlStreamAttributes attrs = xml.attributes();
        // A rule is recognised only in the velmora namespace. Missing attributes read as empty
        // strings, and an empty encoding becomes "auto".
        if (xml.namespaceUri() == ns && xml.name() == QLatin1String("rule")) {
            store::RuleRow rule;
            for (const RuleAttribute& a : kRuleAttributes)
                rule.*a.field = attrs.value(QString::fromLatin1(a.name)).toString().toStdString();
            if (rule.encoding.empty())
                rule.encoding = "auto";
            out.rules.push_back(std::move(rule));
        } else if (xml.name() == QLatin1String("outline")) {
            OpmlSource s;
            // Three cases follow. A velmora:kind outline is a listing source. An xmlUrl makes it
            // an "rss" feed. Feed markers without an address make an "rss" source with an empty
            // url, which is reported below.
            const QString kind = attrs.value(ns, QStringLiteral("kind")).toString().trimmed();
            const QString xmlUrl = attrs.value(QStringLiteral("xmlUrl")).toString().trimmed();
            // Feed outlines default to utf8 unless the attribute is exactly "0". Velmora outlines
            // below need exactly "1", so a missing attribute means false for them.
            s.utf8 = attrs.value(ns, QStringLiteral("utf8")).toString() != QLatin1String("0");
            if (!kind.isEmpty()) {
                s.key = kind.toStdString();
                s.url = attrs.value(ns, QStringLiteral("url")).toString().trimmed().toStdString();
                s.utf8 = attrs.value(ns, QStringLiteral("utf8")).toString() == QLatin1String("1");
            } else if (!xmlUrl.isEmpty()) {
                s.key = "rss";
                s.url = xmlUrl.toStdString();
            } else if (attrs.hasAttribute(QStringLiteral("xmlUrl")) || attrs.hasAttribute(QStringLiteral("htmlUrl")) ||
                       attrs.value(QStringLiteral("type")).compare(QLatin1String("rss"), Qt::CaseInsensitive) == 0) {
                // A feed's outline that lost its address: said below, not passed over.
                s.key = "rss";
            } else {
                // An outline without an address is a folder of others, or nothing to import.
                continue;
            }
            // Example: an outline with type="RSS", text="News" and no xmlUrl is skipped with the
            // reason “News”：没有地址.
            if (s.url.empty()) {
                out.skipped.push_back("“" + attrs.value(QStringLiteral("text")).toString().toStdString() +
                                      "”：没有地址");
                continue;
            }
            out.sources.push_back(std::move(s));
        }
    }
    // Input with no start element at all, such as empty bytes, is not OPML. An XML error discards
    // even the parts read before it, and its message names the line.
    if (!sawOpml) {
        out = {};
        out.error = "这不是 OPML 文件";
    } else if (xml.hasError()) {
        out = {};
        out.error = "文件不是有效的 XML：" + xml.errorString().toStdString() + "（第 " +
                    std::to_string(xml.lineNumber()) + " 行）";
    }
    return out;
}

} // namespace velmora::sources

#include "extract/listing_rule.h"
#include "extract/page_encoding.h"
#include "extract/source_kinds.h"
#include "gather/rule_catalogue.h"

#include <QUrl>

#include <set>

namespace velmora::sources {

// skippedSources already includes the outlines left out while reading, so this count covers both
// stages.
std::string ImportPlan::summary() const {
    return "导入 " + std::to_string(sources.size()) + " 个来源，跳过 " + std::to_string(skippedSources) + " 个";
}

ImportPlan PlanImport(const OpmlContent& content, const std::vector<std::string>& catalogueUrls,
                      const std::vector<std::string>& ruleNames) {
    ImportPlan plan;
    // Starts from the catalogue's rule names and grows with each accepted rule. A rule repeated
    // later in the file is refused as taken, and sources may use any accepted rule.
    std::set<std::string> names(ruleNames.begin(), ruleNames.end());
    // Each rule gets only the first fault found, checked in this order: name, name taken,
    // encoding, then the rule's expressions.
    for (const store::RuleRow& row : content.rules) {
        if (std::string fault = gather::CheckRuleName(row.name); !fault.empty()) {
            plan.reasons.push_back("规则“" + row.name + "”：" + fault);
        } else if (names.count(row.name)) {
            plan.reasons.push_back("规则“" + row.name + "”：已有同名规则，保留原有的");
        } else if (!extract::PageEncodingFromName(row.encoding)) {
            // Read as automatic it would work, yet the editor and an export would disagree on it.
            plan.reasons.push_back("规则“" + row.name + "”：未知的编码“" + row.encoding + "”");
        } else if (auto bad = extract::CheckRule(gather::RuleFromRow(row))) {
            plan.reasons.push_back("规则“" + row.name + "”：" + std::string(extract::RuleFieldLabel(bad->first)) +
                                   "：" + bad->second);
        } else {
            names.insert(row.name);
            plan.rules.push_back(row);
        }
    }
    // Skips from reading count as skipped sources, and their lines come first among the source
    // reasons.
    plan.skippedSources = static_cast<int>(content.skipped.size());
    plan.reasons.insert(plan.reasons.end(), content.skipped.begin(), content.skipped.end());
    std::set<std::string> urls(catalogueUrls.begin(), catalogueUrls.end());
    for (const OpmlSource& s : content.sources) {
        auto skip = [&](const std::string& why) {
            ++plan.skippedSources;
            plan.reasons.push_back("“" + s.url + "”：" + why);
        };
        const QUrl url(QString::fromStdString(s.url));
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
            url.host().isEmpty())
            skip("不是 http/https 地址");
        else if (urls.count(s.url))
            skip("已在目录中");
        else if (!extract::FindSourceKind(s.key) && !names.count(s.key))
            skip("未知的来源类型“" + s.key + "”");
        else {
            urls.insert(s.url);
            plan.sources.push_back(s);
        }
    }
    return plan;
}

} // namespace velmora::sources
