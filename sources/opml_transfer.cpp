/*
 * Moves the catalogue between cd.cfg and an OPML file, each direction through its own connection.
 * Failures come back as a message for the user in the outcome, never as an exception. Export reads
 * rows and rules, builds the text with WriteOpml and writes it through QSaveFile. Import bounds
 * and reads the file, parses it with ReadOpml, plans it with PlanImport against the current
 * addresses and rule names, and passes the result to AddToCatalogue.
 */
#include "sources/opml_transfer.h"

#include "store/catalogue.h"
#include "store/catalogue_import.h"
#include "store/database.h"
#include "store/rule_table.h"

#include <QFile>
#include <QSaveFile>

namespace velmora::sources {

ExportOutcome ExportCatalogue(const std::string& catalogueFile, const std::string& opmlFile) {
    ExportOutcome out;
    std::vector<OpmlSource> sources;
    std::vector<store::RuleRow> rules;
    // A database failure returns here, before the target file is opened, so an existing file stays
    // as it was.
    try {
        store::Database cd(catalogueFile, "cd");
        cd.open();
        for (const store::CatalogueRow& row : store::ReadCatalogue(cd))
            sources.push_back({row.key, row.url, row.utf8});
        rules = store::ReadRules(cd);
    } catch (const std::exception& e) {
        out.error = std::string("无法读取来源目录：") + e.what();
        return out;
    }
    const std::string text = WriteOpml(sources, rules);
    // QSaveFile writes to a temporary file and replaces the target only on a successful commit. A
    // failed open, a short write or a failed commit leaves the old file in place.
    QSaveFile file(QString::fromStdString(opmlFile));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        out.error = "无法写入文件：" + file.errorString().toStdString();
        return out;
    }
    // The counts are filled only once the file is committed, so on error they stay zero.
    out.sources = static_cast<int>(sources.size());
    out.rules = static_cast<int>(rules.size());
    return out;
}

ImportOutcome ImportCatalogue(const std::string& catalogueFile, const std::string& opmlFile) {
    ImportOutcome out;
    QFile file(QString::fromStdString(opmlFile));
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = "无法打开文件：" + file.errorString().toStdString();
        return out;
    }
    // With kMaxOpmlBytes at 16 << 20, the message reads 16 MB.
    if (file.size() > static_cast<qint64>(kMaxOpmlBytes)) {
        out.error = "文件太大（超过 " + std::to_string(kMaxOpmlBytes >> 20) + " MB），不是来源目录";
        return out;
    }
    // Reading at most one byte past the limit keeps a file that grew after the size check still
    // too large for ReadOpml, which then refuses it.
    const QByteArray bytes = file.read(static_cast<qint64>(kMaxOpmlBytes) + 1);
    const OpmlContent content = ReadOpml(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!content.error.empty()) {
        out.error = content.error;
        return out;
    }
    try {
        store::Database cd(catalogueFile, "cd");
        cd.open();
        std::vector<std::string> urls;
        for (const store::CatalogueRow& row : store::ReadCatalogue(cd))
            urls.push_back(row.url);
        std::vector<std::string> names;
        for (const store::RuleRow& rule : store::ReadRules(cd))
            names.push_back(rule.name);
        out.plan = PlanImport(content, urls, names);
        std::vector<store::CatalogueRow> rows;
        for (const OpmlSource& s : out.plan.sources)
            rows.push_back({0, s.key, s.url, s.utf8, {}});
        store::AddToCatalogue(cd, out.plan.rules, rows);
    } catch (const std::exception& e) {
        // The plan is cleared so a failed import does not report sources or rules as added.
        out.plan = {};
        out.error = std::string("没有导入：") + e.what();
    }
    return out;
}

} // namespace velmora::sources
