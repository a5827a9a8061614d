/*
 * Shows the source catalogue (cd.cfg) as a table and lets the user add, edit, remove and test
 * sources, edit listing rules, and move the catalogue to and from OPML. reload reads rows and
 * rules and draws them at once with blank health, then refreshHealth has the HealthReader work out
 * HealthOfAll on copies and redraws when it hands the result back. The dialogs and file pickers
 * are reached through std::function hooks set in the constructor, so they can be replaced. Import,
 * export and testing run on a std::thread while the window waits in its own QEventLoop under a
 * window-modal progress box.
 */
#include "sources/sources_window.h"

#include "sources/opml_transfer.h"
#include "sources/rule_editor.h"

#include "extract/source_kinds.h"
#include "gather/rule_catalogue.h"
#include "store/store_error.h"
#include "ui_common/pictures.h"
#include "ui_common/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace velmora::sources {
namespace {

// Order matches the header labels set on the table; ColumnCount is the number of columns, not a
// column.
enum Column { ColState, ColKind, ColUrl, ColUtf8, ColLastRun, ColOutcome, ColCounts, ColLastYield, ColumnCount };

// Every cell of both tables is made here: enabled and selectable but never editable, so a double
// click or Enter edits the source rather than the cell.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Why the catalogue could not be written, in the user's words first; the engine's
// own text follows as the detail.
QString NotSaved(const std::exception& e) {
    // Stays empty for anything but a StoreError with a known cause, so only the engine's text is
    // shown; a full disk gives "没有保存：磁盘已满（<engine text>）".
    QString why;
    if (const auto* store = dynamic_cast<const store::StoreError*>(&e)) {
        if (store->diskFull())
            why = QStringLiteral("磁盘已满");
        else if (store->readOnly())
            why = QStringLiteral("来源目录文件不能写入（只读）");
        else if (store->inUse())
            why = QStringLiteral("来源目录文件正被别的程序使用");
    }
    const QString detail = QString::fromUtf8(e.what());
    return QStringLiteral("没有保存：") +
           (why.isEmpty() ? detail : why + QStringLiteral("（") + detail + QStringLiteral("）"));
}

} // namespace

// Uses the same HealthOfAll rules as the table's warning icons, so the count matches the rows
// marked there.
int SourcesNeedingAttention(const std::vector<CatalogueRow>& rows, const std::vector<gather::SourceResult>& results,
                            const std::vector<extract::ListingRule>& rules) {
    const std::vector<SourceHealth> health = HealthOfAll(rows, results, rules);
    return static_cast<int>(std::count_if(health.begin(), health.end(), [](auto& h) { return h.needsAttention; }));
}

// Builds the widgets and default hooks only; nothing is read until reload is called.
SourcesWindow::SourcesWindow(Setup setup, QWidget* parent) : QDialog(parent), m_setup(std::move(setup)) {
    setObjectName(QStringLiteral("frmsources"));
    setWindowTitle(QStringLiteral("来源管理"));
    resize(900, 420);
    // The default row editor is runEditor; it must return true only when the row was accepted and
    // changed in place.
    editRow = [this](CatalogueRow& row, const QString& keepKey) { return runEditor(row, keepKey); };
    // The editor runs modally here; the hook is kept separate from editRules so the editor can be
    // driven without exec.
    runRuleEditor = [](RuleEditor& editor) { editor.exec(); };
    // An empty name means the user cancelled, which importOpml and exportOpml take as doing
    // nothing.
    chooseFile = [this](bool forSaving) {
        const QString filter = QStringLiteral("OPML 文件 (*.opml *.xml);;所有文件 (*)");
        return forSaving ? QFileDialog::getSaveFileName(this, QStringLiteral("导出来源"),
                                                        QStringLiteral("velmora-sources.opml"), filter)
                         : QFileDialog::getOpenFileName(this, QStringLiteral("导入来源"), QString(), filter);
    };
    // Plain text keeps source names and addresses in the summary from being read as markup; the
    // details pane appears only when some outlines were skipped.
    showImportReport = [this](const QString& summary, const QStringList& reasons) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("导入来源"), summary, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        if (!reasons.isEmpty()) {
            box.setInformativeText(QStringLiteral("跳过的原因见“详细信息”。"));
            box.setDetailedText(reasons.join(QLatin1Char('\n')));
        }
        box.exec();
    };
    showTrial = [this](const Trial& trial) { showTrialDialog(trial); };

    // Starts with no rows; fill sets the count on each redraw.
    table = new QTableWidget(0, ColumnCount, this);
    table->setHorizontalHeaderLabels({QString(), QStringLiteral("类型"), QStringLiteral("列表地址"),
                                      QStringLiteral("UTF-8"), QStringLiteral("最近更新"), QStringLiteral("结果"),
                                      QStringLiteral("找到/新增"), QStringLiteral("最近有新闻")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setWordWrap(false);
    // Only the address column stretches; the others are sized to their text in fill.
    table->horizontalHeader()->setSectionResizeMode(ColUrl, QHeaderView::Stretch);
    table->setColumnWidth(ColState, 26);
    table->setAccessibleName(QStringLiteral("新闻来源"));
    // A double click selects the row first, so editSource finds it through selectedRow.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this] { editSource(); });
    // By keyboard: Tab leaves the table for the buttons rather than walk its cells,
    // and Enter on a row edits it, as a double click does (the dialog's default
    // button would add a source instead).
    table->setTabKeyNavigation(false);
    // WidgetShortcut limits both keys to the table having focus, so Enter elsewhere still reaches
    // the dialog's default button.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, table, nullptr, nullptr, Qt::WidgetShortcut), &QShortcut::activated, this, [this] {
            // Enter on an empty selection does nothing, rather than showing the "选中一个来源" message.
            if (selectedRow() >= 0)
                editSource();
        });

    addButton = new QPushButton(QStringLiteral("添加..."), this);
    editButton = new QPushButton(QStringLiteral("编辑..."), this);
    removeButton = new QPushButton(QStringLiteral("删除"), this);
    testButton = new QPushButton(QStringLiteral("测试"), this);
    testButton->setToolTip(QStringLiteral("读取所选来源在日历所选日期的列表，只显示会保存的新闻，不保存"));
    importButton = new QPushButton(QStringLiteral("导入..."), this);
    importButton->setToolTip(QStringLiteral("从 OPML 文件添加来源和规则"));
    exportButton = new QPushButton(QStringLiteral("导出..."), this);
    exportButton->setToolTip(QStringLiteral("把全部来源和规则保存为 OPML 文件"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    connect(importButton, &QPushButton::clicked, this, &SourcesWindow::importOpml);
    connect(exportButton, &QPushButton::clicked, this, &SourcesWindow::exportOpml);
    connect(addButton, &QPushButton::clicked, this, &SourcesWindow::addSource);
    connect(editButton, &QPushButton::clicked, this, &SourcesWindow::editSource);
    connect(removeButton, &QPushButton::clicked, this, &SourcesWindow::removeSource);
    connect(testButton, &QPushButton::clicked, this, &SourcesWindow::testSource);
    auto* rulesButton = new QPushButton(QStringLiteral("规则..."), this);
    // The editor opens on the row's rule only when its key names a stored rule; a built-in kind or
    // no selection starts a new rule with no sample address.
    connect(rulesButton, &QPushButton::clicked, this, [this] {
        // On the selected source's rule, when it has one, tried on its address.
        const int r = selectedRow();
        // A table row's index is the same as its m_rows index, since fill writes one table row per
        // catalogue row in order.
        const CatalogueRow* row = r >= 0 ? &m_rows[static_cast<size_t>(r)] : nullptr;
        // Looked up with the untrimmed key; the name and address handed over are trimmed.
        const bool ruled = row && gather::FindRule(m_rules, row->key.toStdString());
        editRules(ruled ? row->key.trimmed() : QString(), ruled ? row->url.trimmed() : QString());
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    message = new QLabel(this);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {addButton, editButton, removeButton, testButton, rulesButton})
        buttons->addWidget(b);
    buttons->addSpacing(12);
    buttons->addWidget(importButton);
    buttons->addWidget(exportButton);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table, 1);
    layout->addWidget(message);
    layout->addLayout(buttons);

    // The catalogue is only named here; reload opens it on first use.
    m_cd.setFileName(m_setup.catalogueFile.toStdString());
    m_cd.setDatabaseName("cd");

    // A failure only shows in the message line; the rows already drawn stay as they are.
    m_healthReader = new HealthReader(this);
    connect(m_healthReader, &HealthReader::failed, this,
            [this](const QString& why) { message->setText(QStringLiteral("无法读取各来源的更新记录：") + why); });
    connect(m_healthReader, &HealthReader::settled, this, &SourcesWindow::healthShown);
    // With no results hook but a news file, each call opens its own connection to that file; it
    // captures the file name, not the window.
    if (!m_setup.results && !m_setup.newsFile.isEmpty())
        m_setup.results = [file = m_setup.newsFile.toStdString()] {
            store::Database nd(file, "nd");
            nd.open();
            return ReadHealthResults(nd);
        };
}

// Throws when the catalogue cannot be opened or read; every caller catches and reports it.
void SourcesWindow::reload() {
    if (!m_cd.isOpen())
        m_cd.open();
    // Rows and rules are read together so a row's kind is judged against the rules of the same
    // moment.
    m_rows = ReadCatalogue(m_cd);
    m_rules = gather::LoadRules(m_cd);
    // The run log may be long: the rows show now, their health when it is worked out.
    m_health.clear();
    // Health is cleared first because the old list may be of other rows; fill then shows blank
    // health rather than another row's.
    fill();
    refreshHealth();
}

// The work lambda takes copies of rows, rules and the results hook, so a reload while it is worked
// out cannot change what it reads; with no hook every row comes back NeverRun.
void SourcesWindow::refreshHealth() {
    m_healthReader->request(
        [rows = m_rows, rules = m_rules, results = m_setup.results] {
            return HealthOfAll(rows, results ? results() : std::vector<gather::SourceResult>{}, rules);
        },
        [this](std::vector<SourceHealth> health) {
            m_health = std::move(health);
            fill();
        });
}

// Redraws every row from m_rows and m_health and puts the selection back on the same index.
void SourcesWindow::fill() {
    const int keep = selectedRow();
    table->setRowCount(static_cast<int>(m_rows.size()));
    // Health is shown only when there is one entry per row; otherwise each row gets a default
    // SourceHealth, which never needs attention.
    const bool healthKnown = m_health.size() == m_rows.size();
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const CatalogueRow& row = m_rows[static_cast<size_t>(r)];
        const SourceHealth& h = healthKnown ? m_health[static_cast<size_t>(r)] : SourceHealth();
        // A key that is neither a built-in kind nor a stored rule is marked "（未知类型）" in the kind
        // column.
        const bool known = extract::FindSourceKind(row.key.toStdString()) != nullptr ||
                           gather::FindRule(m_rules, row.key.toStdString()) != nullptr;
        auto* state = cell(QString());
        if (h.needsAttention) {
            state->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
            state->setToolTip(h.hint);
            // Screen readers get the warning as text, since the icon alone says nothing to them.
            state->setData(Qt::AccessibleTextRole, QStringLiteral("需要注意：") + h.hint);
        }
        table->setItem(r, ColState, state);
        table->setItem(r, ColKind, cell(known ? row.key : row.key + QStringLiteral("（未知类型）")));
        table->setItem(r, ColUrl, cell(row.url));
        table->setItem(r, ColUtf8, cell(row.utf8 ? QStringLiteral("是") : QStringLiteral("否")));
        table->setItem(r, ColLastRun,
                       cell(h.lastRun.isValid() ? h.lastRun.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString()));
        // Blank while health is unknown; once known, a row with no results reads "尚未更新".
        auto* outcome = cell(healthKnown ? h.outcomeText() : QString());
        if (h.needsAttention)
            outcome->setToolTip(h.hint);
        table->setItem(r, ColOutcome, outcome);
        // Shown as found / inserted of the last run, for example "12 / 3"; left blank for a source
        // never run.
        table->setItem(r, ColCounts,
                       cell(h.outcome == SourceHealth::Outcome::NeverRun
                                ? QString()
                                : QStringLiteral("%1 / %2").arg(h.found).arg(h.inserted)));
        table->setItem(r, ColLastYield, cell(h.lastYieldDay));
    }
    for (int column : {ColKind, ColUtf8, ColLastRun, ColCounts, ColLastYield})
        table->resizeColumnToContents(column);
    // The outcome column is sized to its text, then held between 90 and 260 pixels, since a
    // failure carries the whole error text.
    table->resizeColumnToContents(ColOutcome);
    table->setColumnWidth(ColOutcome, std::clamp(table->columnWidth(ColOutcome), 90, 260));
    // When the table shrank past the kept index, nothing is selected.
    if (keep >= 0 && keep < table->rowCount())
        table->selectRow(keep);
}

// Names in the catalogue's rule order; used for the kind list and for checking rows.
QStringList SourcesWindow::ruleNames() const {
    QStringList names;
    for (const extract::ListingRule& rule : m_rules)
        names << QString::fromStdString(rule.name);
    return names;
}

// Returns the name of a rule saved in the editor that still exists after the rules are read again,
// or "" when none was saved, it was removed, or the rules could not be read.
QString SourcesWindow::editRules(const QString& ruleName, const QString& sampleAddress) {
    QString saved;
    RuleEditor editor({m_setup.catalogueFile, m_setup.day, m_setup.settings, m_setup.prompts}, this);
    try {
        // Reading rules may throw StoreError; the editor is then never shown.
        editor.reload();
    } catch (const std::exception& e) {
        message->setText(QStringLiteral("无法读取规则：") + QString::fromUtf8(e.what()));
        return {};
    }
    if (!ruleName.isEmpty())
        editor.showRule(ruleName);
    else
        editor.startNewRule();
    // Only a rule saved here becomes the source's kind: one merely looked at does not.
    // A removal leaves the rule shown empty; whether the saved one went too is seen
    // once the rules are read again.
    connect(&editor, &RuleEditor::rulesChanged, &editor, [&saved, &editor] {
        if (!editor.shownRuleName().isEmpty())
            saved = editor.shownRuleName();
    });
    if (!sampleAddress.isEmpty())
        editor.setSampleAddress(sampleAddress);
    if (m_setup.pickOnPage) {
        RuleEditor* shown = &editor;
        // The shell's picker is given the editor itself, so picked expressions can be put back
        // into its fields.
        editor.pickOnPage = [this, shown](const QString& address) { m_setup.pickOnPage(shown, address); };
        editor.pickButton->setVisible(true);
    }
    // Rules and rows are read again afterwards, since the editor writes to the same catalogue
    // file.
    runRuleEditor(editor);
    try {
        reload();
    } catch (const std::exception& e) {
        message->setText(QStringLiteral("无法读取来源：") + QString::fromUtf8(e.what()));
    }
    // A rule saved as "foo" and then removed in the same session is no longer among the names, so
    // "" comes back.
    return ruleNames().contains(saved) ? saved : QString();
}

// Runs work on a worker thread while a modal progress box with no cancel button waits; work must
// not touch widgets.
void SourcesWindow::runBusy(const QString& text, const std::function<void()>& work) {
    QEventLoop loop;
    QProgressDialog progress(text, QString(), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setCancelButton(nullptr);
    progress.show();
    std::thread worker([&] {
        work();
        // The quit is queued, so a worker that finishes before loop.exec starts still ends the
        // loop once it runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The join comes after the loop, once the worker has already posted its quit.
    worker.join();
}

// The catalogue file is written by ImportCatalogue on the worker, then read again here whatever
// the outcome.
void SourcesWindow::importOpml() {
    const QString file = chooseFile(false);
    if (file.isEmpty())
        return;
    ImportOutcome outcome;
    // A file of thousands of outlines takes a while to read and check.
    runBusy(QStringLiteral("正在导入 %1 ...").arg(QFileInfo(file).fileName()),
            [&] { outcome = ImportCatalogue(m_setup.catalogueFile.toStdString(), file.toStdString()); });
    try {
        reload();
    } catch (const std::exception& e) {
        message->setText(QStringLiteral("无法读取来源：") + QString::fromUtf8(e.what()));
    }
    if (!outcome.error.empty()) {
        message->setText(QStringLiteral("没有导入：") + QString::fromStdString(outcome.error));
        return;
    }
    // For example the plan's summary followed by "，导入 2 条规则" when the file held two rules.
    QString summary = QString::fromStdString(outcome.plan.summary());
    if (!outcome.plan.rules.empty())
        summary += QStringLiteral("，导入 %1 条规则").arg(outcome.plan.rules.size());
    message->setText(summary + QStringLiteral("。"));
    QStringList reasons;
    for (const std::string& reason : outcome.plan.reasons)
        reasons << QString::fromStdString(reason);
    // The message line keeps the summary; the report dialog adds the skipped outlines' reasons.
    showImportReport(summary, reasons);
}

// The error or the counts of sources and rules written go to the message line; the path is shown
// with the system's separators.
void SourcesWindow::exportOpml() {
    const QString file = chooseFile(true);
    if (file.isEmpty())
        return;
    ExportOutcome outcome;
    runBusy(QStringLiteral("正在导出到 %1 ...").arg(QFileInfo(file).fileName()),
            [&] { outcome = ExportCatalogue(m_setup.catalogueFile.toStdString(), file.toStdString()); });
    message->setText(outcome.error.empty() ? QStringLiteral("已导出 %1 个来源、%2 条规则到 %3。")
                                                 .arg(outcome.sources)
                                                 .arg(outcome.rules)
                                                 .arg(QDir::toNativeSeparators(file))
                                           : QStringLiteral("没有导出：") + QString::fromStdString(outcome.error));
}

// For commands that need a row: says so in the message line when none is selected and returns -1.
int SourcesWindow::selectedRowOrSay() {
    const int r = selectedRow();
    if (r < 0)
        message->setText(QStringLiteral("请先选中一个来源。"));
    return r;
}

// Selection is by single whole row, so the first selected item's row is the selected row; -1 when
// none.
int SourcesWindow::selectedRow() const {
    const QList<QTableWidgetItem*> items = table->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

// A new row starts on the first built-in kind; nothing is written unless the editor accepts it.
void SourcesWindow::addSource() {
    CatalogueRow row;
    row.key = QString::fromLatin1(extract::SourceKinds().front().key.data(),
                                  static_cast<qsizetype>(extract::SourceKinds().front().key.size()));
    if (!editRow(row, {}))
        return;
    try {
        // An empty keepKey saves a new row; ruleNames lets rule names pass as kinds.
        SaveRow(m_cd, row, {}, ruleNames());
        reload();
        // Selects the last row of the refilled table.
        table->selectRow(table->rowCount() - 1);
        message->setText(QStringLiteral("已添加来源。"));
    } catch (const std::exception& e) {
        message->setText(NotSaved(e));
    }
}

void SourcesWindow::editSource() {
    const int r = selectedRowOrSay();
    if (r < 0)
        return;
    // The editor works on a copy, so a cancelled edit leaves m_rows as it was.
    CatalogueRow row = m_rows[static_cast<size_t>(r)];
    // The stored key is kept so the row can be checked and saved under it even when it is no
    // longer a known kind.
    const QString keepKey = row.key;
    if (!editRow(row, keepKey))
        return;
    try {
        SaveRow(m_cd, row, keepKey, ruleNames());
        reload();
        message->setText(QStringLiteral("已保存。"));
    } catch (const std::exception& e) {
        message->setText(NotSaved(e));
    }
}

void SourcesWindow::removeSource() {
    const int r = selectedRowOrSay();
    if (r < 0)
        return;
    const CatalogueRow& row = m_rows[static_cast<size_t>(r)];
    // Asks through the setup's prompts before removing by rowid; a refusal changes nothing.
    if (!m_setup.prompts->confirm(QStringLiteral("确定删除来源“%1”吗？").arg(row.url)))
        return;
    try {
        RemoveRow(m_cd, row.rowid);
        reload();
        message->setText(QStringLiteral("已删除来源。"));
    } catch (const std::exception& e) {
        message->setText(QStringLiteral("没有删除：") + QString::fromUtf8(e.what()));
    }
}

// Fetches the selected source for the calendar's day, or today with no calendar hook, and shows
// which items a run would store, without storing any.
void SourcesWindow::testSource() {
    const int r = selectedRowOrSay();
    if (r < 0)
        return;
    const CatalogueRow row = m_rows[static_cast<size_t>(r)];
    const QDate day = m_setup.day ? m_setup.day() : QDate::currentDate();
    const std::string newsFile = m_setup.newsFile.toStdString();
    // The page is fetched and checked against the stored links off the interface
    // thread; the window waits in an event loop of its own under a window-modal
    // progress box, so it keeps painting, takes no other command and can cancel.
    const std::vector<extract::ListingRule> rules = m_rules;
    const gather::GatherSettings settings = m_setup.settings;
    std::atomic<bool> stop{false};
    Trial trial;
    QEventLoop loop;
    QProgressDialog progress(QStringLiteral("正在读取 %1 ...").arg(row.url), QStringLiteral("取消"), 0, 0, this);
    progress.setWindowTitle(QStringLiteral("测试来源"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.show();
    // Cancel only sets the flag; FetchSource polls it through the lambda, and the loop ends once
    // the worker posts its quit.
    connect(&progress, &QProgressDialog::canceled, this, [&stop] { stop = true; });
    std::thread fetch([&] {
        trial.page = gather::FetchSource(
            row.key.toStdString(), row.url.toStdString(), row.utf8 ? "1" : "0", day, settings,
            [&stop] { return stop.load(); }, rules);
        // The items are checked against the stored news only when not cancelled, a news file is
        // named and the page listed items; a read failure is kept in storeError.
        if (!stop && !newsFile.empty() && !trial.page.items.empty()) {
            try {
                store::Database nd(newsFile, "nd");
                nd.open();
                trial.items = gather::PreviewStore(nd, trial.page.items, day.toString(Qt::ISODate).toStdString());
            } catch (const std::exception& e) {
                trial.storeError = QString::fromUtf8(e.what());
            }
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    fetch.join();
    // reset hides the progress box before any result dialog opens.
    progress.reset();
    // A cancelled test shows nothing, not even a partial page.
    if (stop)
        return;
    showTrial(trial);
}

// Returns true only when OK was pressed and CheckRow found no problem, and only then writes the
// typed values into row.
bool SourcesWindow::runEditor(CatalogueRow& row, const QString& keepKey) {
    QDialog dialog(this);
    dialog.setWindowTitle(row.rowid ? QStringLiteral("编辑来源") : QStringLiteral("添加来源"));
    auto* kind = new QComboBox(&dialog);
    kind->setAccessibleName(QStringLiteral("类型"));
    // Kinds are the built-in kinds, then the rules, then keepKey when it is neither, so a stored
    // unknown key stays choosable.
    const auto fillKinds = [this, kind, &keepKey](const QString& current) {
        kind->clear();
        for (const extract::SourceKind& k : extract::SourceKinds())
            kind->addItem(QString::fromLatin1(k.key.data(), static_cast<qsizetype>(k.key.size())));
        for (const QString& rule : ruleNames())
            kind->addItem(rule);
        if (!keepKey.isEmpty() && kind->findText(keepKey.trimmed()) < 0)
            kind->addItem(keepKey);
        kind->setCurrentText(current);
    };
    // A row with a blank key starts on keepKey.
    fillKinds(row.key.trimmed().isEmpty() ? keepKey : row.key.trimmed());
    auto* rules = new QPushButton(QStringLiteral("规则..."), &dialog);
    rules->setToolTip(QStringLiteral("编辑这个类型的列表规则，或新建一条规则"));
    auto* url = new QLineEdit(row.url, &dialog);
    url->setPlaceholderText(QStringLiteral("http://www.example.com/news/"));
    url->setMinimumWidth(420);
    auto* isUtf8 = new QCheckBox(QStringLiteral("页面是 UTF-8 编码"), &dialog);
    isUtf8->setChecked(row.utf8);
    auto* fault = new QLabel(&dialog);
    fault->setStyleSheet(QStringLiteral("color: #b00000"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto* form = new QFormLayout(&dialog);
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(kind, 1);
    kindRow->addWidget(rules);
    form->addRow(QStringLiteral("类型"), kindRow);
    form->addRow(QStringLiteral("列表地址"), url);
    form->addRow(QString(), isUtf8);
    form->addRow(fault);
    form->addRow(buttons);
    // The row as the dialog's fields say.
    const auto typedRow = [&](const QString& key) {
        // Copies the row first, so rowid and other fields carry over unchanged.
        CatalogueRow typed = row;
        typed.key = key;
        typed.url = url->text();
        typed.utf8 = isUtf8->isChecked();
        return typed;
    };
    // Opens the rule editor on the chosen kind when it is a rule, tried on the typed address, then
    // rebuilds the kind list and chooses the saved rule or the kind chosen before.
    connect(rules, &QPushButton::clicked, &dialog, [&, this] {
        const QString current = kind->currentText();
        const bool isRule = ruleNames().contains(current);
        const QString shown = editRules(isRule ? current : QString(), url->text().trimmed());
        const QString next = shown.isEmpty() ? current : shown;
        fillKinds(next);
        // The kind chosen was a rule removed in the editor: it stays chosen, and
        // the dialog says it is unknown now, rather than another kind taking its place.
        if (kind->currentText() != next) {
            kind->addItem(next);
            kind->setCurrentText(next);
            fault->setText(CheckRow(typedRow(next), keepKey, ruleNames(), m_rows));
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Each OK press checks the typed row against the current rules and the other rows; the dialog
    // stays open with the fault shown until it passes.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const CatalogueRow typed = typedRow(kind->currentText());
        const QString problem = CheckRow(typed, keepKey, ruleNames(), m_rows);
        fault->setText(problem);
        if (problem.isEmpty()) {
            row = typed;
            dialog.accept();
        }
    });
    return dialog.exec() == QDialog::Accepted;
}

// Summarises the trial in one of three ways: a failed read with no items, items listed but stored
// news unreadable, or the counts to be stored and not stored.
void SourcesWindow::showTrialDialog(const Trial& trial) {
    const gather::FetchedPage& page = trial.page;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("测试来源"));
    dialog.resize(900, 460);
    auto* summary = new QLabel(&dialog);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setWordWrap(true);
    summary->setTextFormat(Qt::PlainText);
    const QString address = QString::fromStdString(page.result.address);
    const QString error = QString::fromStdString(page.result.error);
    // Counts only items the store check would store; the rest of trial.items make up the "不保存"
    // count.
    const auto stored = std::count_if(trial.items.begin(), trial.items.end(),
                                      [](const gather::PreviewedItem& i) { return i.stored(); });
    if (!error.isEmpty() && page.items.empty())
        summary->setText(QStringLiteral("读取 %1 失败：%2").arg(address, error));
    else if (trial.items.empty() && !page.items.empty())
        summary->setText(QStringLiteral("%1 列出 %2 条新闻；无法读取已保存的新闻，不知道哪些会保存：%3")
                             .arg(address)
                             .arg(page.items.size())
                             .arg(trial.storeError));
    else
        summary->setText(QStringLiteral("%1 列出 %2 条新闻，更新时会保存 %3 条，不保存 %4 条（只是测试，没有保存）%5")
                             .arg(address)
                             .arg(page.items.size())
                             .arg(stored)
                             .arg(static_cast<qsizetype>(trial.items.size()) - stored)
                             .arg(error.isEmpty() ? QString() : QStringLiteral("；") + error));
    // Judged means the store check ran; only then is there a fourth, result column, and each trial
    // item is read at the same index as its page item.
    const bool judged = !trial.items.empty();
    auto* items = new QTableWidget(static_cast<int>(page.items.size()), judged ? 4 : 3, &dialog);
    items->setObjectName(QStringLiteral("items"));
    items->setHorizontalHeaderLabels(
        {QStringLiteral("标题"), QStringLiteral("链接"), QStringLiteral("日期"), QStringLiteral("结果")});
    items->setEditTriggers(QAbstractItemView::NoEditTriggers);
    items->verticalHeader()->hide();
    items->setWordWrap(false);
    items->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int r = 0; r < static_cast<int>(page.items.size()); ++r) {
        // Unjudged rows show the raw title, link and date text as the page gave them.
        if (!judged) {
            const extract::NewsItem& item = page.items[static_cast<size_t>(r)];
            items->setItem(r, 0, cell(QString::fromStdString(item.text(item.title))));
            items->setItem(r, 1, cell(QString::fromStdString(item.text(item.link))));
            items->setItem(r, 2, cell(QString::fromStdString(item.text(item.date))));
            continue;
        }
        const gather::PreviewedItem& item = trial.items[static_cast<size_t>(r)];
        const QString why = QString::fromStdString(gather::VerdictText(item.verdict));
        QString date = QString::fromStdString(item.date);
        // An undated item stored on the run's day gets its raw date text, or a note that it had
        // none, after the day it would get.
        if (item.verdict == gather::StoreVerdict::StoredUndated) {
            const extract::NewsItem& given = page.items[static_cast<size_t>(r)];
            const QString raw = QString::fromStdString(given.text(given.date)).trimmed();
            date += raw.isEmpty() ? QStringLiteral("（没有日期，按当天）")
                                  : QStringLiteral("（日期无法识别：%1，按当天）").arg(raw);
        }
        const QString verdict = why.isEmpty() ? QStringLiteral("保存") : QStringLiteral("不保存：") + why;
        int column = 0;
        for (const QString& text :
             {QString::fromStdString(item.title), QString::fromStdString(item.link), date, verdict}) {
            QTableWidgetItem* c = cell(text);
            // Items that would not be stored are greyed, with the reason as a tooltip.
            if (!item.stored()) {
                c->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
                c->setToolTip(why);
            }
            items->setItem(r, column++, c);
        }
    }
    items->resizeColumnToContents(2);
    items->resizeColumnToContents(1);
    // The link column is sized to its text and then held between 120 and 320 pixels, leaving the
    // stretched title column the rest.
    items->setColumnWidth(1, std::clamp(items->columnWidth(1), 120, 320));
    if (judged)
        items->resizeColumnToContents(3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(summary);
    layout->addWidget(items, 1);
    layout->addWidget(buttons);
    dialog.exec();
}

} // namespace velmora::sources
