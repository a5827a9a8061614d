/*
 * Dialog for editing the catalogue's listing rules and trying one on a live page. reload fills the
 * list from cd.cfg and records, for each rule name, the first source address that uses it.
 * showRule, startNewRule and setRule load a rule into the fields, and recheck revalidates on each
 * edit to decide whether saving is allowed. save and removeRule write through m_cd, then reload
 * and emit rulesChanged. preview fetches and extracts on a pool thread. m_rulesShown, bumped
 * whenever another rule is loaded, lets showPreview drop a result for a rule no longer shown, and
 * m_previewAgain reruns a preview asked for while one was running.
 */
#include "sources/rule_editor.h"

#include "gather/fetch_source.h"
#include "gather/rule_catalogue.h"
#include "store/catalogue.h"
#include "store/rule_table.h"
#include "ui_common/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace velmora::sources {
namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }
// Trims before converting, so stray spaces never reach a rule or the checks.
std::string std8(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("color: #b00000"));
    label->setWordWrap(true);
    return label;
}

// An expression field with its error under it.
QWidget* withError(QLineEdit* edit, QLabel* error, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(edit);
    layout->addWidget(error);
    return box;
}

// Each choice stores its enum as int data: setRule finds it with findData and currentRule casts it
// back.
const std::pair<extract::PageEncoding, const char*> kEncodingChoices[] = {
    {extract::PageEncoding::Automatic, "自动"}, {extract::PageEncoding::Utf8, "UTF-8"},
    {extract::PageEncoding::Gbk, "GBK"},        {extract::PageEncoding::Gb18030, "GB18030"},
    {extract::PageEncoding::Big5, "Big5"},
};

} // namespace

// m_stop is shared with running preview jobs, so they can still read it after the dialog is gone.
RuleEditor::RuleEditor(Setup setup, QWidget* parent)
    : QDialog(parent), m_setup(std::move(setup)), m_stop(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName(QStringLiteral("frmrules"));
    setWindowTitle(QStringLiteral("规则"));
    resize(1000, 640);

    ruleList = new QListWidget(this);
    ruleList->setAccessibleName(QStringLiteral("规则"));
    newButton = new QPushButton(QStringLiteral("新建"), this);
    removeButton = new QPushButton(QStringLiteral("删除"), this);

    name = new QLineEdit(this);
    address = new QLineEdit(this);
    address->setPlaceholderText(QStringLiteral("{yyyy}-{mm}-{dd}.html，留空表示页面列出最近的新闻"));
    item = new QLineEdit(this);
    item->setPlaceholderText(QStringLiteral("//ul[@class='list']/li"));
    title = new QLineEdit(this);
    title->setPlaceholderText(QStringLiteral("a"));
    link = new QLineEdit(this);
    link->setPlaceholderText(QStringLiteral("a/@href"));
    date = new QLineEdit(this);
    date->setPlaceholderText(QStringLiteral("span[@class='date']（可留空）"));
    dateFormat = new QLineEdit(this);
    dateFormat->setPlaceholderText(QStringLiteral("可留空，例如 yyyy-MM-dd HH:mm"));
    encoding = new QComboBox(this);
    for (const auto& [value, label] : kEncodingChoices)
        encoding->addItem(QString::fromUtf8(label), static_cast<int>(value));
    nameError = errorLabel(this);
    itemError = errorLabel(this);
    titleError = errorLabel(this);
    linkError = errorLabel(this);
    dateError = errorLabel(this);
    for (QLineEdit* edit : {item, title, link, date})
        edit->setFont(QFont(QStringLiteral("monospace")));

    sampleAddress = new QLineEdit(this);
    sampleAddress->setPlaceholderText(QStringLiteral("http://www.example.com/news/"));
    // The preview day comes from the setup's callback when one is given, otherwise today.
    previewDay = new QDateEdit(m_setup.day ? m_setup.day() : QDate::currentDate(), this);
    previewDay->setCalendarPopup(true);
    previewDay->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    pageAsIs = new QCheckBox(QStringLiteral("页面原样"), this);
    pageAsIs->setToolTip(QStringLiteral("不按日期组成地址，直接读取上面的地址"));
    previewButton = new QPushButton(QStringLiteral("预览"), this);
    pickButton = new QPushButton(QStringLiteral("在页面中选取"), this);
    pickButton->setVisible(false);
    saveButton = new QPushButton(QStringLiteral("保存"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);

    diagnostics = new QLabel(this);
    diagnostics->setObjectName(QStringLiteral("diagnostics"));
    diagnostics->setWordWrap(true);
    diagnostics->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previewTable = new QTableWidget(0, 3, this);
    previewTable->setHorizontalHeaderLabels({QStringLiteral("标题"), QStringLiteral("链接"), QStringLiteral("日期")});
    previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    previewTable->verticalHeader()->hide();
    previewTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    previewTable->setWordWrap(false);
    message = new QLabel(this);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("名称"), withError(name, nameError, this));
    form->addRow(QStringLiteral("日期地址"), address);
    form->addRow(QStringLiteral("条目"), withError(item, itemError, this));
    form->addRow(QStringLiteral("标题"), withError(title, titleError, this));
    form->addRow(QStringLiteral("链接"), withError(link, linkError, this));
    form->addRow(QStringLiteral("日期"), withError(date, dateError, this));
    form->addRow(QStringLiteral("日期格式"), dateFormat);
    form->addRow(QStringLiteral("编码"), encoding);
    auto* tryRow = new QHBoxLayout;
    tryRow->addWidget(sampleAddress, 1);
    tryRow->addWidget(previewDay);
    tryRow->addWidget(pageAsIs);
    form->addRow(QStringLiteral("列表地址"), tryRow);

    auto* left = new QVBoxLayout;
    left->addWidget(ruleList, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(newButton);
    listButtons->addWidget(removeButton);
    left->addLayout(listButtons);

    auto* actions = new QHBoxLayout;
    actions->addWidget(previewButton);
    actions->addWidget(pickButton);
    actions->addStretch(1);
    actions->addWidget(saveButton);
    actions->addWidget(close);

    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addLayout(actions);
    right->addWidget(diagnostics);
    right->addWidget(previewTable, 1);
    right->addWidget(message);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 4);

    for (QLineEdit* edit : {name, item, title, link, date})
        connect(edit, &QLineEdit::textChanged, this, &RuleEditor::recheck);
    // reload and showRule block this signal while they set rows. The name check keeps a click on
    // the rule already shown from reloading it over unsaved edits.
    connect(ruleList, &QListWidget::currentTextChanged, this, [this](const QString& n) {
        if (!n.isEmpty() && n != m_shownName)
            showRule(n);
    });
    connect(newButton, &QPushButton::clicked, this, &RuleEditor::startNewRule);
    connect(removeButton, &QPushButton::clicked, this, &RuleEditor::removeRule);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(previewButton, &QPushButton::clicked, this, &RuleEditor::preview);
    // Picking needs an absolute http or https page. The pickOnPage callback may be unset, and then
    // the click does nothing more.
    connect(pickButton, &QPushButton::clicked, this, [this] {
        const QString page = previewAddress();
        if (!page.startsWith(QLatin1String("http://")) && !page.startsWith(QLatin1String("https://"))) {
            message->setText(QStringLiteral("请先在“列表地址”中填写要选取的页面（http:// 或 https://）。"));
            sampleAddress->setFocus();
            return;
        }
        if (pickOnPage)
            pickOnPage(page);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // Only configured here; reload and save open the connection when they first need it.
    m_cd.setFileName(m_setup.catalogueFile.toStdString());
    m_cd.setDatabaseName("cd");
    recheck();
}

// A fetch still running reads this flag through its stop callback and can give up.
RuleEditor::~RuleEditor() { m_stop->store(true); }

void RuleEditor::reload() {
    if (!m_cd.isOpen())
        m_cd.open();
    m_rules = gather::LoadRules(m_cd);
    // Keeps only the first row for each trimmed kind, so one address per rule is offered as its
    // sample page.
    m_usedAt.clear();
    for (const store::CatalogueRow& row : store::ReadCatalogue(m_cd))
        if (!m_usedAt.contains(QString::fromStdString(row.key).trimmed()))
            m_usedAt.insert(QString::fromStdString(row.key).trimmed(), QString::fromStdString(row.url).trimmed());
    const QString keep = m_shownName;
    // Signals stay blocked while the list is refilled, so no row change calls showRule and
    // overwrites the fields. The rule shown before is then selected again.
    QSignalBlocker block(ruleList);
    ruleList->clear();
    for (const extract::ListingRule& rule : m_rules)
        ruleList->addItem(text(rule.name));
    if (!keep.isEmpty())
        for (int i = 0; i < ruleList->count(); ++i)
            if (ruleList->item(i)->text() == keep)
                ruleList->setCurrentRow(i);
}

// A name not among the stored rules gives a fresh rule with that name, and m_shownName is cleared
// so saving creates a new rule.
void RuleEditor::showRule(const QString& ruleName) {
    if (const extract::ListingRule* rule = gather::FindRule(m_rules, ruleName.toStdString())) {
        setRule(*rule);
        m_shownName = ruleName;
    } else {
        extract::ListingRule fresh;
        fresh.name = ruleName.toStdString();
        setRule(fresh);
        m_shownName.clear();
    }
    recheck();
    // A rule in use is tried on its source's page unless another page was typed.
    const QString used = m_usedAt.value(ruleName);
    if (!used.isEmpty() && (sampleAddress->text().trimmed().isEmpty() || sampleAddress->text() == m_filledSample)) {
        sampleAddress->setText(used);
        m_filledSample = used;
    }
    QSignalBlocker block(ruleList);
    for (int i = 0; i < ruleList->count(); ++i)
        if (ruleList->item(i)->text() == ruleName)
            ruleList->setCurrentRow(i);
}

void RuleEditor::startNewRule() {
    {
        // No current row at all, rather than none selected: a list without one makes
        // its first row current when it gains focus, which would show that rule.
        QSignalBlocker block(ruleList);
        ruleList->setCurrentIndex(QModelIndex());
    }
    setRule({});
    m_shownName.clear();
    // A new rule is for another page: the last rule's page would only be typed onto.
    sampleAddress->clear();
    previewTable->setRowCount(0);
    recheck();
    name->setFocus();
}

// Reads every field trimmed, with the encoding taken from the combo box's stored enum.
extract::ListingRule RuleEditor::currentRule() const {
    extract::ListingRule rule;
    rule.name = std8(name);
    rule.address = std8(address);
    rule.itemPath = std8(item);
    rule.titlePath = std8(title);
    rule.linkPath = std8(link);
    rule.datePath = std8(date);
    rule.dateFormat = std8(dateFormat);
    rule.encoding = static_cast<extract::PageEncoding>(encoding->currentData().toInt());
    return rule;
}

// Each setText fires textChanged and so recheck. The last recheck also covers fields without that
// connection.
void RuleEditor::setRule(const extract::ListingRule& rule) {
    name->setText(text(rule.name));
    address->setText(text(rule.address));
    item->setText(text(rule.itemPath));
    title->setText(text(rule.titlePath));
    link->setText(text(rule.linkPath));
    date->setText(text(rule.datePath));
    dateFormat->setText(text(rule.dateFormat));
    encoding->setCurrentIndex(encoding->findData(static_cast<int>(rule.encoding)));
    // What the last preview caught, or one still running will, is another rule's.
    ++m_rulesShown;
    previewTable->setRowCount(0);
    diagnostics->clear();
    message->clear();
    recheck();
}

void RuleEditor::setSampleAddress(const QString& url) { sampleAddress->setText(url); }

// Saving requires a valid name and no error on any filled field. Item, title and link must not be
// empty, while date may be. Example: a name and an item with an empty title disable saving without
// showing red text under the title.
void RuleEditor::recheck() {
    const std::pair<QLineEdit*, QLabel*> fields[] = {
        {item, itemError}, {title, titleError}, {link, linkError}, {date, dateError}};
    const extract::RuleField kinds[] = {extract::RuleField::Item, extract::RuleField::Title, extract::RuleField::Link,
                                        extract::RuleField::Date};
    const std::string nameFault = gather::CheckRuleName(std8(name));
    bool ok = nameFault.empty();
    // An empty name is only a fault once the rule is being written.
    bool writing = !name->text().trimmed().isEmpty();
    for (QLineEdit* edit : {item, title, link, date})
        writing = writing || !edit->text().trimmed().isEmpty();
    nameError->setText(text(nameFault));
    nameError->setVisible(writing && !nameFault.empty());
    // What keeps the rule from being saved, for the save button's tooltip.
    QStringList why;
    if (!nameFault.empty())
        why << text(nameFault);
    for (int i = 0; i < 4; ++i) {
        const auto& [edit, label] = fields[i];
        const bool empty = edit->text().trimmed().isEmpty();
        const std::string fault = extract::CheckExpression(std8(edit), kinds[i]);
        // An untouched empty field of a new rule is not an error yet; saving says so.
        const std::string shown = empty ? std::string() : fault;
        label->setText(text(shown));
        label->setVisible(!shown.empty());
        ok = ok && shown.empty() && (kinds[i] == extract::RuleField::Date || !empty);
        // The tooltip lists faults even of empty fields, so it explains why saving is disabled
        // when nothing is shown in red.
        if (!fault.empty())
            why << text(std::string(extract::RuleFieldLabel(kinds[i])) + "：" + fault);
    }
    saveButton->setEnabled(ok);
    saveButton->setToolTip(ok ? QString() : QStringLiteral("不能保存：") + why.join(QStringLiteral("；")));
    // Removal needs a rule stored under the shown name; a new or unsaved rule has an empty name.
    removeButton->setEnabled(!m_shownName.isEmpty());
}

// Runs the same checks as recheck again, because save() is also called directly and not only
// through the enabled button.
bool RuleEditor::save() {
    const extract::ListingRule rule = currentRule();
    if (std::string fault = gather::CheckRuleName(rule.name); !fault.empty()) {
        message->setText(QStringLiteral("没有保存：") + text(fault));
        return false;
    }
    if (auto bad = extract::CheckRule(rule)) {
        message->setText(QStringLiteral("没有保存：%1：%2")
                             .arg(text(std::string(extract::RuleFieldLabel(bad->first))), text(bad->second)));
        return false;
    }
    // Keeping the shown name is allowed, but a rename or a new rule may not take another stored
    // rule's name.
    if (rule.name != m_shownName.toStdString() && gather::FindRule(m_rules, rule.name)) {
        message->setText(QStringLiteral("没有保存：已有名为“%1”的规则").arg(text(rule.name)));
        return false;
    }
    try {
        if (!m_cd.isOpen())
            m_cd.open();
        // The old name is passed (empty for a new rule) so the stored row it names can be
        // replaced, renames included.
        store::SaveRule(m_cd, gather::RowFromRule(rule), m_shownName.toStdString());
        // Set before reload, so the list selects the rule under its new name.
        m_shownName = text(rule.name);
        reload();
        recheck();
        message->setText(QStringLiteral("已保存规则“%1”。").arg(m_shownName));
        emit rulesChanged();
        return true;
    } catch (const std::exception& e) {
        message->setText(QStringLiteral("没有保存：") + QString::fromUtf8(e.what()));
        return false;
    }
}

void RuleEditor::removeRule() {
    if (m_shownName.isEmpty())
        return;
    // Asks through the setup's prompts, and nothing is removed unless the user confirms.
    if (!m_setup.prompts->confirm(QStringLiteral("确定删除规则“%1”吗？使用它的来源将无法更新。").arg(m_shownName)))
        return;
    try {
        store::RemoveRule(m_cd, m_shownName.toStdString());
        // Cleared before reload, so the list does not select the removed name again.
        m_shownName.clear();
        setRule({});
        reload();
        message->setText(QStringLiteral("已删除规则。"));
        emit rulesChanged();
    } catch (const std::exception& e) {
        message->setText(QStringLiteral("没有删除：") + QString::fromUtf8(e.what()));
    }
}

// With pageAsIs checked the typed address is used as it is. Otherwise RuleAddress builds it from
// the rule, the typed base and the chosen day.
QString RuleEditor::previewAddress() const {
    const QString base = sampleAddress->text().trimmed();
    if (pageAsIs->isChecked())
        return base;
    return text(extract::RuleAddress(currentRule(), base.toStdString(), previewDay->date()));
}

bool RuleEditor::previewRunning() const { return m_previewRunning; }

// A different item path makes title, link and date refer to other nodes, so they are cleared
// before the picked field is set.
void RuleEditor::applyPick(extract::RuleField field, const QString& itemPath, const QString& fieldPath) {
    if (item->text().trimmed() != itemPath.trimmed()) {
        // Other items: the fields picked under the old ones no longer apply.
        item->setText(itemPath);
        for (QLineEdit* edit : {title, link, date})
            edit->clear();
    }
    switch (field) {
    case extract::RuleField::Item: break;
    case extract::RuleField::Title: title->setText(fieldPath); break;
    case extract::RuleField::Link: link->setText(fieldPath); break;
    case extract::RuleField::Date: date->setText(fieldPath); break;
    }
    // A pick during a run is remembered and replayed when the run ends. Otherwise a preview starts
    // only if the rule passes CheckRule.
    if (m_previewRunning)
        m_previewAgain = true;
    else if (!extract::CheckRule(currentRule()))
        preview();
}

void RuleEditor::preview() {
    if (m_previewRunning)
        return;
    const extract::ListingRule rule = currentRule();
    if (auto bad = extract::CheckRule(rule)) {
        // Items caught by the rule as it was would read as this rule's.
        previewTable->setRowCount(0);
        diagnostics->setText(text(std::string(extract::RuleFieldLabel(bad->first)) + "：" + bad->second));
        // Also emitted on refusal, so anything waiting for the preview stops waiting.
        emit previewFinished();
        return;
    }
    const std::string pageAddress = previewAddress().toStdString();
    const QDate day = previewDay->date();
    // The rule, address, day and settings are copied into the job, so it touches no widget. shown
    // records which loaded rule the result is for.
    const gather::GatherSettings settings = m_setup.settings;
    m_previewRunning = true;
    const quint64 shown = m_rulesShown;
    previewButton->setEnabled(false);
    diagnostics->setText(QStringLiteral("正在读取 %1 ...").arg(text(pageAddress)));
    QPointer<RuleEditor> self(this);
    std::shared_ptr<std::atomic<bool>> stop = m_stop;
    // The download and the parse run on a pool thread; the window hears of the
    // outcome through a queued call, and not at all once it is gone.
    QThreadPool::globalInstance()->start([self, stop, rule, pageAddress, day, settings, shown] {
        RulePreview result;
        result.address = pageAddress;
        gather::FetchedPage page = gather::FetchSource({nullptr, &rule}, rule.name, pageAddress, false, day, settings,
                                                       [stop] { return stop->load(); });
        // A download error is kept only when the download failed. An extraction error is taken
        // from the result only when the page was read but gave no rule reading.
        result.download.status = page.result.httpStatus;
        if (page.outcome == gather::FetchOutcome::DownloadFailed)
            result.download.error = page.result.error;
        if (page.ruleReading)
            result.extraction = std::move(*page.ruleReading);
        else if (page.outcome == gather::FetchOutcome::Read)
            result.extraction.error = page.result.error;
        // The result is queued to the pool object's thread. There the QPointer is checked, so
        // nothing reaches a dialog that was destroyed meanwhile.
        QMetaObject::invokeMethod(
            QThreadPool::globalInstance(),
            [self, shown, result = std::move(result)]() mutable {
                if (self)
                    self->showPreview(std::move(result), shown);
            },
            Qt::QueuedConnection);
    });
}

// Always clears the running state first, so the preview button comes back even for a result that
// is dropped.
void RuleEditor::showPreview(RulePreview result, quint64 shown) {
    m_previewRunning = false;
    previewButton->setEnabled(true);
    // A result for a rule no longer shown is dropped, along with any pending rerun, since those
    // picks belonged to it.
    if (shown != m_rulesShown) {
        m_previewAgain = false;
        emit previewFinished();
        return;
    }
    m_preview = std::move(result);
    // A rerun replaces this result before it is shown, because fields changed after it started.
    if (m_previewAgain) {
        m_previewAgain = false;
        preview();
        return;
    }
    previewTable->setRowCount(0);
    if (!m_preview.download.ok()) {
        diagnostics->setText(QStringLiteral("无法读取页面：%1").arg(text(m_preview.download.error)));
        emit previewFinished();
        return;
    }
    QStringList lines;
    for (const std::string& line : extract::DescribeDiagnostics(m_preview.extraction))
        lines << text(line);
    // Counts only items without a refusal. Example: 12 items, 2 of them refused, gives 将保存 10 条.
    lines << QStringLiteral("将保存 %1 条（编码 %2）")
                 .arg(m_preview.extraction.items.size() -
                      static_cast<std::size_t>(std::count_if(m_preview.extraction.items.begin(),
                                                             m_preview.extraction.items.end(),
                                                             [](const auto& i) { return !i.refusal.empty(); })))
                 .arg(text(m_preview.extraction.charset));
    diagnostics->setText(lines.join(QLatin1Char('\n')));
    const auto& items = m_preview.extraction.items;
    previewTable->setRowCount(static_cast<int>(items.size()));
    for (int r = 0; r < static_cast<int>(items.size()); ++r) {
        const extract::RuleItem& it = items[static_cast<std::size_t>(r)];
        // Shows the parsed date, else the raw text marked as not recognised, else nothing when
        // there was no raw date.
        const QString shownDate = !it.date.empty() ? text(it.date)
                                  : QString::fromStdString(it.rawDate).trimmed().isEmpty()
                                      ? QString()
                                      : QStringLiteral("（无法识别：%1）").arg(text(it.rawDate));
        const QString shownLink =
            it.refusal.empty() ? text(it.link) : QStringLiteral("%1（%2）").arg(text(it.link), text(it.refusal));
        int c = 0;
        for (const QString& value : {text(it.title), shownLink, shownDate}) {
            auto* cell = new QTableWidgetItem(value);
            // Refused items are grayed and show their reason after the link, matching the count
            // above that leaves them out.
            if (!it.refusal.empty())
                cell->setForeground(Qt::gray);
            previewTable->setItem(r, c++, cell);
        }
    }
    // Only the date column is fitted; the title column already stretches and the link column keeps
    // its width.
    previewTable->resizeColumnToContents(2);
    emit previewFinished();
}

} // namespace velmora::sources
