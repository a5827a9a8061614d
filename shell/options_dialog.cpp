/*
 * Builds a form whose fields start from the given Options. options() writes the fields back over a
 * copy of those Options, so any setting the dialog does not show passes through unchanged. The
 * combo box index and kModes use the same order.
 */
#include "shell/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velmora::shell {
namespace {

// In the order of the combo box.
const config::NotifyMode kModes[] = {config::NotifyMode::Never, config::NotifyMode::WatchedOnly,
                                     config::NotifyMode::AllNew};

} // namespace

OptionsDialog::OptionsDialog(const config::Options& options, QWidget* parent) : QDialog(parent), m_given(options) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("选项"));
    auto* form = new QFormLayout;

    interval = new QSpinBox(this);
    // At 0 the spin box shows its special text instead of "0 分钟".
    interval->setRange(0, config::kMaxIntervalMinutes);
    interval->setSuffix(QStringLiteral(" 分钟"));
    interval->setSpecialValueText(QStringLiteral("不自动更新"));
    interval->setValue(options.intervalMinutes);
    interval->setAccessibleName(QStringLiteral("自动更新间隔"));
    form->addRow(QStringLiteral("自动更新间隔："), interval);

    notify = new QComboBox(this);
    notify->addItems({QStringLiteral("不通知"), QStringLiteral("只通知关注词"), QStringLiteral("所有新资讯")});
    // Three is the number of combo items and of kModes, so adding a mode means changing all three.
    // If no mode matches, the box stays at its first entry, 不通知.
    for (int i = 0; i < 3; ++i)
        if (kModes[i] == options.notify)
            notify->setCurrentIndex(i);
    notify->setAccessibleName(QStringLiteral("新资讯通知"));
    form->addRow(QStringLiteral("新资讯通知："), notify);

    words = new QPlainTextEdit(this);
    // The words are shown one per line, and options() splits them again.
    words->setPlainText(options.watchWords.join(QLatin1Char('\n')));
    words->setTabChangesFocus(true);
    words->setAccessibleName(QStringLiteral("关注词"));
    words->setToolTip(QStringLiteral("每行一个词；标题含有关注词的资讯在列表中突出显示"));
    words->setMinimumHeight(90);
    form->addRow(QStringLiteral("关注词（每行一个）："), words);

    concurrency = new QSpinBox(this);
    // The lowest value is 1, so at least one source is always read.
    concurrency->setRange(1, config::kMaxConcurrency);
    concurrency->setValue(options.concurrency);
    concurrency->setAccessibleName(QStringLiteral("同时读取的来源数"));
    form->addRow(QStringLiteral("同时读取的来源数："), concurrency);

    keepInTray = new QCheckBox(QStringLiteral("关闭窗口后在通知区域继续运行"), this);
    keepInTray->setChecked(options.keepInTray);
    form->addRow(QString(), keepInTray);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

config::Options OptionsDialog::options() const {
    config::Options o = m_given;
    o.intervalMinutes = interval->value();
    // std::max turns the -1 of a combo box with no current item into index 0, so kModes is never
    // indexed out of range.
    o.notify = kModes[std::max(0, notify->currentIndex())];
    // A comma parts words too: the file keeps them so, and they read back as written.
    o.watchWords = config::SplitWords(words->toPlainText());
    o.concurrency = concurrency->value();
    o.keepInTray = keepInTray->isChecked();
    return o;
}

} // namespace velmora::shell
