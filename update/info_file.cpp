/*
 * Parses the key=value information file that announces an update, and compares dotted version
 * numbers. ReadInfoFile first collects the fields, then checks the version on its own. A caller
 * therefore learns the version even when later fields are bad. Only after that are the package,
 * signature, size and hash checked before UpdateInfo is filled.
 */
#include "update/info_file.h"

#include <QMap>
#include <QRegularExpression>

namespace velmora::update {
namespace {

// Sizes beyond this are a corrupt file rather than a program folder.
constexpr qint64 kMaxPackageSize = qint64(2) * 1024 * 1024 * 1024;

bool isDottedNumbers(const QString& v) {
    // Each part has 1 to 9 digits, so IsNewer's toLongLong can never overflow on a version that
    // passed here.
    static const QRegularExpression re(QStringLiteral("^\\d{1,9}(\\.\\d{1,9})*$"));
    return re.match(v).hasMatch();
}

bool isWebAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

// Example: "1.10" against "1.9" matches on 1, then 10 > 9 gives true. Parts that are not numbers
// read as 0.
bool IsNewer(const QString& a, const QString& b) {
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        // value(i) past the end gives "", which reads as 0. So "1.2" and "1.2.0" are equal and
        // neither is newer.
        const qlonglong x = pa.value(i).toLongLong(), y = pb.value(i).toLongLong();
        if (x != y)
            return x > y;
    }
    return false;
}

InfoRead ReadInfoFile(const QByteArray& text, const QUrl& infoUrl) {
    InfoRead out;
    QMap<QString, QString> fields;
    QByteArray body = text;
    // A UTF-8 byte order mark is dropped so that the first key is not read with it attached.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    for (const QByteArray& raw : body.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line is skipped when it is empty, starts with '#', has no '=', or has '=' first (an
        // empty key).
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        // Keys are lowercased, so "Version" and "version" count as the same key and trigger the
        // duplicate rule.
        const QString key = line.left(eq).trimmed().toLower();
        if (fields.contains(key)) {
            // Two answers to one question: trust neither.
            out.problem = QStringLiteral("%1 given twice").arg(key);
            // Removing version makes the version check below fail. The result then carries no
            // version and keeps the "given twice" problem.
            fields.remove(QStringLiteral("version"));
            break;
        }
        // The value is everything after the first '=', so a value may itself contain '='.
        fields.insert(key, line.mid(eq + 1).trimmed());
    }

    const QString version = fields.value(QStringLiteral("version"));
    if (!isDottedNumbers(version)) {
        if (out.problem.isEmpty())
            out.problem = QStringLiteral("no valid version");
        return out;
    }
    out.version = version;
    if (!out.problem.isEmpty())
        return out;

    UpdateInfo info;
    info.version = version;
    // An absent key resolves to the information file's own address, which would pass isWebAddress.
    // That is why the checks below also test that the key is present.
    info.package = infoUrl.resolved(QUrl(fields.value(QStringLiteral("package"))));
    info.signature = infoUrl.resolved(QUrl(fields.value(QStringLiteral("signature"))));
    bool sizeOk = false;
    // A size is accepted only from 1 byte up to kMaxPackageSize.
    info.size = fields.value(QStringLiteral("size")).toLongLong(&sizeOk);
    const QString hex = fields.value(QStringLiteral("sha256"));
    static const QRegularExpression hexRe(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (!fields.contains(QStringLiteral("package")) || !isWebAddress(info.package))
        out.problem = QStringLiteral("package is not an http(s) address");
    else if (!fields.contains(QStringLiteral("signature")) || !isWebAddress(info.signature))
        out.problem = QStringLiteral("signature is not an http(s) address");
    else if (!sizeOk || info.size <= 0 || info.size > kMaxPackageSize)
        out.problem = QStringLiteral("size is not a byte count");
    else if (!hexRe.match(hex).hasMatch())
        out.problem = QStringLiteral("sha256 is not 64 hex digits");
    if (!out.problem.isEmpty())
        return out;
    // Exactly 64 hex digits, already checked, decode to the 32 raw bytes UpdateInfo expects.
    info.sha256 = QByteArray::fromHex(hex.toLatin1());

    // The download page is only ever opened in a browser window, so nothing but
    // a web address may come through here.
    const QUrl page = infoUrl.resolved(QUrl(fields.value(QStringLiteral("page"))));
    // A missing or non-web page falls back to index.asp resolved against the information file's
    // address.
    info.page = fields.contains(QStringLiteral("page")) && isWebAddress(page)
                    ? page
                    : infoUrl.resolved(QUrl(QStringLiteral("index.asp")));
    out.info = info;
    return out;
}

} // namespace velmora::update
