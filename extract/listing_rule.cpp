#include "extract/listing_rule.h"

#include "extract/text_helpers.h"

#include <QString>
#include <QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace velmora::extract {
namespace {

// A page is read within this much XPath work (libxml2's operation count), so a
// rule like "//*//*//*" over a large page ends with an error instead of hanging.
constexpr unsigned long kWorkLimit = 5'000'000;
// More items than any listing page holds; a runaway expression stops here.
constexpr int kMaxItems = 20'000;

// Silences libxml2's own lines on stderr; its errors reach us through callbacks.
void silent(void*, const char*, ...) {}

void initialiseLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    xmlSetGenericErrorFunc(nullptr, silent); // per thread
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ContextFree {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct CompiledFree {
    void operator()(xmlXPathCompExpr* c) const { xmlXPathFreeCompExpr(c); }
};
struct ObjectFree {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
using Context = std::unique_ptr<xmlXPathContext, ContextFree>;
using Compiled = std::unique_ptr<xmlXPathCompExpr, CompiledFree>;
using Object = std::unique_ptr<xmlXPathObject, ObjectFree>;

// libxml2 reports through a callback; the first message of an evaluation is the one
// that says what went wrong.
struct ErrorSink {
    std::string message;
    int position = -1;
};

// libxml2 hands XPath errors over as a code without a text.
std::string xpathMessage(int code) {
    switch (code - XML_XPATH_EXPRESSION_OK) {
    case XPATH_NUMBER_ERROR: return "数字有误";
    case XPATH_UNFINISHED_LITERAL_ERROR:
    case XPATH_START_LITERAL_ERROR: return "引号没有配对";
    case XPATH_VARIABLE_REF_ERROR:
    case XPATH_UNDEF_VARIABLE_ERROR:
    case XPATH_FORBID_VARIABLE_ERROR: return "不能使用变量";
    case XPATH_INVALID_PREDICATE_ERROR: return "方括号中的条件有误";
    case XPATH_UNCLOSED_ERROR: return "括号没有闭合";
    case XPATH_UNKNOWN_FUNC_ERROR: return "没有这个函数";
    case XPATH_INVALID_OPERAND:
    case XPATH_INVALID_TYPE: return "运算对象的类型不对";
    case XPATH_INVALID_ARITY: return "函数的参数个数不对";
    case XPATH_UNDEF_PREFIX_ERROR: return "未定义的名称空间前缀";
    case XPATH_INVALID_CHAR_ERROR:
    case XPATH_ENCODING_ERROR: return "含有无效的字符";
    case XPATH_MEMORY_ERROR: return "内存不足";
    case XPATH_OP_LIMIT_EXCEEDED:
    case XPATH_RECURSION_LIMIT_EXCEEDED: return "计算量超过上限，请把表达式写得更具体";
    default: return "语法错误";
    }
}

void collectError(void* data, xmlErrorPtr error) {
    auto* sink = static_cast<ErrorSink*>(data);
    if (!sink->message.empty() || !error)
        return;
    if (error->domain == XML_FROM_XPATH) {
        sink->message = xpathMessage(error->code);
        sink->position = error->int1;
    } else {
        sink->message = error->message ? error->message : "语法错误";
        while (!sink->message.empty() && (sink->message.back() == '\n' || sink->message.back() == ' '))
            sink->message.pop_back();
    }
}

// Parser errors of tag soup are expected and not worth a line on stderr.
void ignoreError(void*, xmlErrorPtr) {}

Context newContext(xmlDoc* doc, ErrorSink& sink) {
    Context ctx(xmlXPathNewContext(doc));
    if (ctx) {
        ctx->error = collectError;
        ctx->userData = &sink;
        ctx->opLimit = kWorkLimit;
    }
    return ctx;
}

std::string describe(const ErrorSink& sink) {
    std::string out = "表达式有误：" + (sink.message.empty() ? std::string("无法编译") : sink.message);
    if (sink.position >= 0)
        out += "，位置 " + std::to_string(sink.position + 1);
    return out;
}

// Where a page's prolog ends: the blanks, comments, processing instructions and
// doctype before its first other markup or text; npos when one of them never closes.
std::size_t prologEnd(std::string_view text) {
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
        const std::string_view rest = text.substr(i);
        std::size_t close = 0;
        if (rest.starts_with("<!--")) {
            close = text.find("-->", i + 4);
            if (close != std::string_view::npos)
                close += 2;
        } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
            close = text.find('>', i + 2);
        } else {
            return i;
        }
        if (close == std::string_view::npos)
            return close;
        i = close + 1;
    }
}

int readOn(void* context, char* buffer, int length) {
    auto& rest = *static_cast<std::string_view*>(context);
    const std::size_t n = std::min(rest.size(), static_cast<std::size_t>(length));
    std::memcpy(buffer, rest.data(), n);
    rest.remove_prefix(n);
    return static_cast<int>(n);
}

// The parser reads the page a few kilobytes at a time instead of from one copy of it
// (and a second copy it would convert from UTF-8 to UTF-8): two buffers the size of
// the page cost more in fresh memory than the whole rule's XPath. Its reading of the
// prolog looks ahead without asking for more input, so the prolog and a margin are
// handed over first.
Doc parseHtml(std::string_view utf8, std::string_view url) {
    initialiseLibxml();
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    const std::string address(url);
    htmlParserCtxtPtr parser = htmlNewParserCtxt();
    if (!parser)
        return nullptr;
    xmlSetStructuredErrorFunc(nullptr, ignoreError);
    parser->sax->serror = ignoreError;
    const std::size_t prolog = prologEnd(utf8);
    const std::size_t first = prolog == std::string_view::npos ? utf8.size() : std::min(utf8.size(), prolog + 4096);
    std::string_view rest = utf8.substr(first);
    Doc doc;
    // As libxml2's own readers set a context up, step for step.
    htmlCtxtReset(parser);
    xmlParserInputBufferPtr input = xmlParserInputBufferCreateIO(readOn, nullptr, &rest, XML_CHAR_ENCODING_NONE);
    xmlCharEncodingHandlerPtr utf8Handler = xmlFindCharEncodingHandler("UTF-8");
    if (input && utf8Handler && xmlParserInputBufferPush(input, static_cast<int>(first), utf8.data()) >= 0) {
        if (xmlParserInputPtr stream = xmlNewIOInputStream(parser, input, XML_CHAR_ENCODING_NONE)) {
            input = nullptr; // the stream owns it
            inputPush(parser, stream);
            htmlCtxtUseOptions(parser, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                           HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT);
            parser->html = 1;
            xmlSwitchToEncoding(parser, utf8Handler);
            xmlFree(const_cast<xmlChar*>(parser->input->encoding));
            parser->input->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
            if (!parser->input->filename)
                parser->input->filename =
                    reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(address.c_str())));
            htmlParseDocument(parser);
            doc.reset(parser->myDoc);
            parser->myDoc = nullptr;
        }
    }
    if (input)
        xmlFreeParserInputBuffer(input);
    htmlFreeParserCtxt(parser);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return doc;
}

bool isCollapsible(std::string_view s, std::size_t i, std::size_t& width) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        width = 1;
        return true;
    }
    if (s.substr(i, 2) == "\xC2\xA0") { // no-break space
        width = 2;
        return true;
    }
    if (s.substr(i, 3) == "\xE3\x80\x80") { // ideographic space
        width = 3;
        return true;
    }
    return false;
}

std::string collapsed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t width = 0;
        if (isCollapsible(text, i, width)) {
            pendingSpace = !out.empty();
            i += width;
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += text[i++];
    }
    return out;
}

std::string takeString(xmlChar* text) {
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

// The string an expression gives with node as its context: a node set's first
// node's text, or the value of a string, number or boolean expression.
std::string evaluate(xmlXPathCompExpr* comp, xmlXPathContext* ctx, xmlNode* node, bool& failed) {
    ctx->node = node;
    Object result(xmlXPathCompiledEval(comp, ctx));
    if (!result) {
        failed = true;
        return {};
    }
    if (result->type == XPATH_NODESET) {
        if (!result->nodesetval || result->nodesetval->nodeNr == 0)
            return {};
        return takeString(xmlXPathCastNodeToString(result->nodesetval->nodeTab[0]));
    }
    return takeString(xmlXPathCastToString(result.get()));
}

Compiled compile(std::string_view expression, xmlXPathContext* ctx) {
    const std::string text(expression);
    return Compiled(xmlXPathCtxtCompile(ctx, reinterpret_cast<const xmlChar*>(text.c_str())));
}

std::string filled(std::string text, const QDate& day) {
    const std::array<std::pair<std::string_view, QString>, 5> parts{{
        {"{yyyy}", day.toString(QStringLiteral("yyyy"))},
        {"{mm}", day.toString(QStringLiteral("MM"))},
        {"{m}", day.toString(QStringLiteral("M"))},
        {"{dd}", day.toString(QStringLiteral("dd"))},
        {"{d}", day.toString(QStringLiteral("d"))},
    }};
    for (const auto& [mark, value] : parts) {
        const std::string v = value.toStdString();
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + v.size()))
            text.replace(at, mark.size(), v);
    }
    return text;
}

bool startsWithWebScheme(std::string_view text) {
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toLower();
    return t.startsWith(QStringLiteral("http://")) || t.startsWith(QStringLiteral("https://"));
}

} // namespace

std::string_view RuleFieldLabel(RuleField field) {
    switch (field) {
    case RuleField::Item: return "条目";
    case RuleField::Title: return "标题";
    case RuleField::Link: return "链接";
    case RuleField::Date: return "日期";
    }
    return "";
}

std::string CheckExpression(std::string_view expression, RuleField field) {
    if (expression.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return field == RuleField::Date ? std::string() : std::string("表达式不能为空");
    // Compiled and run once over a one-element page, so unknown functions and
    // prefixes, which compile, are caught here too.
    static constexpr std::string_view probe = "<html><body><p>x</p></body></html>";
    Doc doc = parseHtml(probe, "http://localhost/");
    ErrorSink sink;
    Context ctx = newContext(doc.get(), sink);
    if (!ctx)
        return "表达式有误：内存不足";
    Compiled comp = compile(expression, ctx.get());
    if (!comp)
        return describe(sink);
    bool failed = false;
    evaluate(comp.get(), ctx.get(), xmlDocGetRootElement(doc.get()), failed);
    if (failed)
        return describe(sink);
    if (field == RuleField::Item) {
        ctx->node = xmlDocGetRootElement(doc.get());
        Object result(xmlXPathCompiledEval(comp.get(), ctx.get()));
        if (result && result->type != XPATH_NODESET)
            return "条目表达式须给出节点（例如 //ul/li）";
    }
    return {};
}

std::optional<std::pair<RuleField, std::string>> CheckRule(const ListingRule& rule) {
    const std::array<std::pair<RuleField, const std::string*>, 4> fields{{
        {RuleField::Item, &rule.itemPath},
        {RuleField::Title, &rule.titlePath},
        {RuleField::Link, &rule.linkPath},
        {RuleField::Date, &rule.datePath},
    }};
    for (const auto& [field, text] : fields)
        if (std::string error = CheckExpression(*text, field); !error.empty())
            return std::make_pair(field, error);
    return std::nullopt;
}

bool AddressHasDay(const ListingRule& rule) {
    for (std::string_view mark : {"{yyyy}", "{mm}", "{m}", "{dd}", "{d}"})
        if (rule.address.find(mark) != std::string::npos)
            return true;
    return false;
}

std::string RuleAddress(const ListingRule& rule, std::string_view catalogueUrl, const QDate& day) {
    std::string path = filled(rule.address, day);
    if (startsWithWebScheme(path))
        return path;
    return std::string(catalogueUrl) + path;
}

namespace {

QUrl baseAddress(std::string_view pageUrl, std::string_view baseHref) {
    QUrl base(QString::fromUtf8(pageUrl.data(), static_cast<qsizetype>(pageUrl.size())).trimmed());
    if (!baseHref.empty())
        base =
            base.resolved(QUrl(QString::fromUtf8(baseHref.data(), static_cast<qsizetype>(baseHref.size())).trimmed()));
    return base;
}

std::optional<std::string> resolveAgainst(std::string_view href, const QUrl& base, std::string* reason) {
    auto refuse = [&](const char* why) -> std::optional<std::string> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    // As browsers do: tabs and line breaks inside an address are dropped.
    QString text = QString::fromUtf8(href.data(), static_cast<qsizetype>(href.size()));
    text.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    text = text.trimmed();
    if (text.isEmpty())
        return refuse("链接为空");
    const QUrl url = base.resolved(QUrl(text));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid())
        return refuse("不是有效的地址");
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return refuse("不是 http/https 地址");
    if (url.host().isEmpty())
        return refuse("地址没有主机名");
    return url.toEncoded().toStdString();
}

} // namespace

std::optional<std::string> ResolveLink(std::string_view href, std::string_view pageUrl, std::string_view baseHref,
                                       std::string* reason) {
    return resolveAgainst(href, baseAddress(pageUrl, baseHref), reason);
}

RuleExtraction ApplyRule(const ListingRule& rule, std::string_view body, std::string_view pageUrl,
                         std::string_view contentType, const DateReference& reference) {
    RuleExtraction out;
    if (auto bad = CheckRule(rule)) {
        out.error = std::string(RuleFieldLabel(bad->first)) + "：" + bad->second;
        return out;
    }
    out.charset = DetectCharset(body, contentType, rule.encoding);
    Doc doc = parseHtml(DecodeToUtf8(body, out.charset), pageUrl);
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        out.error = "页面是空的，或不是 HTML";
        return out;
    }
    ErrorSink sink;
    Context ctx = newContext(doc.get(), sink);
    if (!ctx) {
        out.error = "内存不足";
        return out;
    }
    Compiled item = compile(rule.itemPath, ctx.get());
    Compiled title = compile(rule.titlePath, ctx.get());
    Compiled link = compile(rule.linkPath, ctx.get());
    Compiled date = rule.datePath.empty() ? nullptr : compile(rule.datePath, ctx.get());

    std::string baseHref;
    {
        bool failed = false;
        Compiled baseExpr = compile("string((//base/@href)[1])", ctx.get());
        if (baseExpr)
            baseHref = evaluate(baseExpr.get(), ctx.get(), xmlDocGetRootElement(doc.get()), failed);
    }

    ctx->node = xmlDocGetRootElement(doc.get());
    Object items(xmlXPathCompiledEval(item.get(), ctx.get()));
    if (!items || items->type != XPATH_NODESET) {
        out.error = std::string(RuleFieldLabel(RuleField::Item)) + "：" +
                    (items ? std::string("表达式须给出节点") : describe(sink));
        return out;
    }
    const int count = items->nodesetval ? items->nodesetval->nodeNr : 0;
    out.diagnostics.itemNodes = count;
    // Every item's link is resolved against the same address.
    const QUrl base = baseAddress(pageUrl, baseHref);
    const bool dayInAddress = AddressHasDay(rule);
    const std::string day = reference.day.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    const bool runDayIsToday = reference.day == reference.now.date();
    RuleDiagnostics& d = out.diagnostics;
    std::set<std::string> links;
    for (int i = 0; i < count && i < kMaxItems; ++i) {
        xmlNode* node = items->nodesetval->nodeTab[i];
        bool failed = false;
        RuleItem it;
        it.title = collapsed(evaluate(title.get(), ctx.get(), node, failed));
        const std::string href = evaluate(link.get(), ctx.get(), node, failed);
        if (date)
            it.rawDate = collapsed(evaluate(date.get(), ctx.get(), node, failed));
        if (failed) {
            out.error = describe(sink);
            break;
        }
        if (it.title.empty())
            ++d.emptyTitles;
        if (auto resolved = resolveAgainst(href, base, &it.refusal)) {
            it.link = *resolved;
        } else {
            it.link = collapsed(href);
            if (d.refusedLinks++ == 0)
                d.refusedExample = "“" + it.link + "”：" + it.refusal;
        }
        // A row with no title (a table's header, a picture's link) is no news, whatever
        // its link.
        if (it.title.empty())
            it.refusal = "标题为空";
        if (date) {
            if (auto read = ReadPageDate(it.rawDate, rule.dateFormat, reference)) {
                it.date = *read;
                ++d.datesRead;
            } else {
                // The example is text the expression caught: an empty one shows nothing.
                ++d.datesUnread;
                if (d.unreadExample.empty())
                    d.unreadExample = it.rawDate;
            }
        }
        if (!dayInAddress) {
            // A page of recent items: the day's are those dated that day; one without
            // a date can only be placed on the day the page is read.
            const bool keep = it.date.empty() ? runDayIsToday : it.date.starts_with(day);
            if (!keep) {
                ++d.otherDays;
                continue;
            }
        }
        // The store keeps one item per link: a repeat is said here as the trial says it.
        if (it.refusal.empty() && !links.insert(it.link).second)
            it.refusal = "与本页前面的新闻链接相同";
        out.items.push_back(std::move(it));
    }
    return out;
}

Extraction ExtractPage(const ListingRule& rule, std::string_view body, std::string_view pageUrl,
                       std::string_view contentType, const DateReference& reference) {
    return AsExtraction(ApplyRule(rule, body, pageUrl, contentType, reference));
}

Extraction AsExtraction(const RuleExtraction& read) {
    Extraction out;
    out.listed = read.diagnostics.itemNodes;
    out.error = read.error;
    out.items.reserve(read.items.size());
    // An item without a title, or without a link to open it by, is no news: the
    // store would keep one link-less item ever, and a row with no title shows blank.
    // Other refusals (a javascript: link) go on to the store, which counts them.
    for (const RuleItem& item : read.items)
        if (!item.title.empty() && !item.link.empty())
            out.items.push_back({item.title, item.link, item.date, true});
    return out;
}

std::vector<std::string> DescribeDiagnostics(const RuleExtraction& extraction) {
    const RuleDiagnostics& d = extraction.diagnostics;
    std::vector<std::string> lines;
    if (!extraction.error.empty())
        lines.push_back(extraction.error);
    lines.push_back("条目：匹配 " + std::to_string(d.itemNodes) + " 个节点");
    if (d.emptyTitles > 0)
        lines.push_back("标题：" + std::to_string(d.emptyTitles) + " 条为空，不保存");
    if (d.refusedLinks > 0)
        lines.push_back("链接：" + std::to_string(d.refusedLinks) + " 条被拒绝（例如" + d.refusedExample + "）");
    if (d.datesUnread > 0)
        lines.push_back("日期：" + std::to_string(d.datesRead + d.datesUnread) + " 条中 " +
                        std::to_string(d.datesUnread) + " 条无法识别" +
                        (d.unreadExample.empty() ? std::string("（日期为空）") : "（例如“" + d.unreadExample + "”）"));
    if (d.otherDays > 0)
        lines.push_back("另有 " + std::to_string(d.otherDays) + " 条不是所选日期的，不保存");
    return lines;
}

} // namespace velmora::extract
