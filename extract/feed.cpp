#include "extract/feed.h"

#include "extract/text_helpers.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>

namespace velmora::extract {
namespace {

// RFC 822 dates as feeds write them: the day name is optional, the zone may be a
// name ("GMT", "EST") or an offset, seconds may be missing.
QDateTime rfc822(QString text) {
    text = text.simplified();
    static const QRegularExpression dayName(QStringLiteral("^[A-Za-z]{3},\\s*"));
    text.remove(dayName);
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,2}) ([A-Za-z]{3}) (\\d{2,4}) (\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*(\\S+)?$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return {};
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    const int month = static_cast<int>(months.indexOf(m.captured(2).toLower())) + 1;
    int year = m.captured(3).toInt();
    if (year < 100)
        year += year < 50 ? 2000 : 1900;
    const QDate date(year, month, m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    const QString zone = m.captured(7).toUpper();
    int offsetSeconds = 0;
    static const QRegularExpression numeric(QStringLiteral("^([+-])(\\d{2}):?(\\d{2})$"));
    if (const auto z = numeric.match(zone); z.hasMatch()) {
        offsetSeconds = (z.captured(2).toInt() * 3600 + z.captured(3).toInt() * 60) * (z.captured(1) == "-" ? -1 : 1);
    } else {
        static const QHash<QString, int> names = {{"GMT", 0},  {"UT", 0},   {"UTC", 0},  {"Z", 0},
                                                  {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                                  {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
        offsetSeconds = names.value(zone, 0) * 3600;
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds));
}

QDateTime feedDate(const QString& text) {
    const QString t = text.trimmed();
    QDateTime when = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(t, Qt::ISODate);
    if (!when.isValid())
        when = rfc822(t);
    return when;
}

std::string codePage(const QString& text) { return Utf8ToCodePage(text.simplified().toStdString(), 936); }

struct Entry {
    QString title, link, date;
};

} // namespace

Extraction ParseFeed(std::string_view document, const QDate& day) {
    Extraction out;
    QXmlStreamReader xml(QByteArray(document.data(), static_cast<qsizetype>(document.size())));
    enum class Kind { Unknown, Rss, Atom } kind = Kind::Unknown;
    bool inEntry = false;
    Entry entry;
    auto finish = [&] {
        ++out.listed;
        const QDateTime when = feedDate(entry.date);
        // An entry without a readable date cannot be placed on a day; it is left out.
        if (!when.isValid() || when.toLocalTime().date() != day)
            return;
        out.items.push_back({codePage(entry.title), codePage(entry.link),
                             when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()});
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (kind == Kind::Unknown) {
                if (name == QLatin1String("rss") || name == QLatin1String("RDF"))
                    kind = Kind::Rss;
                else if (name == QLatin1String("feed"))
                    kind = Kind::Atom;
                else {
                    out.error = "the document is not an RSS or Atom feed";
                    return out;
                }
                continue;
            }
            if (name == QLatin1String(kind == Kind::Rss ? "item" : "entry")) {
                inEntry = true;
                entry = {};
            } else if (inEntry && name == QLatin1String("title")) {
                entry.title = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (inEntry && name == QLatin1String("link")) {
                if (kind == Kind::Rss) {
                    entry.link = xml.readElementText().trimmed();
                } else {
                    // Atom: the alternate link (rel absent or "alternate") is the article.
                    const QString rel = xml.attributes().value(QLatin1String("rel")).toString();
                    if ((rel.isEmpty() || rel == QLatin1String("alternate")) && entry.link.isEmpty())
                        entry.link = xml.attributes().value(QLatin1String("href")).toString().trimmed();
                }
            } else if (inEntry && kind == Kind::Rss &&
                       (name == QLatin1String("pubDate") || (name == QLatin1String("date") && entry.date.isEmpty()))) {
                entry.date = xml.readElementText();
            } else if (inEntry && kind == Kind::Atom &&
                       (name == QLatin1String("published") ||
                        (name == QLatin1String("updated") && entry.date.isEmpty()))) {
                entry.date = xml.readElementText();
            }
        } else if (xml.isEndElement() && inEntry && xml.name() == QLatin1String(kind == Kind::Rss ? "item" : "entry")) {
            inEntry = false;
            finish();
        }
    }
    if (kind == Kind::Unknown) {
        out.error = "the document is not an RSS or Atom feed";
    } else if (xml.hasError()) {
        out.error = "the feed is not well-formed XML: " + xml.errorString().toStdString() + " (line " +
                    std::to_string(xml.lineNumber()) + ")";
    }
    return out;
}

} // namespace velmora::extract
