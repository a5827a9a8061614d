#include "update/dialog_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace velmora::update {
namespace {

// QProgressDialog counts in int; per mille keeps any file size in range.
constexpr int kProgressSteps = 1000;

} // namespace

DialogPrompts::DialogPrompts(QWidget* parent) : m_parent(parent) {}

DialogPrompts::~DialogPrompts() { progressEnd(); }

QWidget* DialogPrompts::parentWindow() const { return m_parent ? m_parent.data() : QApplication::activeWindow(); }

void DialogPrompts::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parentWindow());
    // Messages carry names from the network (update.inf): never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool DialogPrompts::ask(const QString& text, const QString& yes, const QString& no) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::NoButton,
                    parentWindow());
    box.setTextFormat(Qt::PlainText);
    QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
    box.addButton(no, QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == accept;
}

bool DialogPrompts::credentials(const QString& realm, QString* user, QString* password) {
    QDialog dialog(parentWindow());
    dialog.setWindowTitle(QApplication::applicationName());
    auto* form = new QFormLayout(&dialog);
    form->addRow(new QLabel(QStringLiteral("升级服务器要求登录（%1）。").arg(realm.toHtmlEscaped())));
    auto* name = new QLineEdit(user ? *user : QString(), &dialog);
    auto* secret = new QLineEdit(&dialog);
    secret->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("用户名："), name);
    form->addRow(QStringLiteral("密码："), secret);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (user)
        *user = name->text();
    if (password)
        *password = secret->text();
    return true;
}

void DialogPrompts::progressBegin(const QString& text, std::function<void()> cancel) {
    progressEnd();
    m_progress = new QProgressDialog(text, QStringLiteral("取消"), 0, kProgressSteps, parentWindow());
    m_progress->setWindowTitle(QApplication::applicationName());
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(0);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setValue(0);
    if (!cancel) {
        // Work that must not be stopped halfway: no button, a busy indicator.
        m_progress->setCancelButton(nullptr);
        m_progress->setRange(0, 0);
    }
    QObject::connect(m_progress, &QProgressDialog::canceled, m_progress, [cancel = std::move(cancel)] {
        if (cancel)
            cancel();
    });
}

void DialogPrompts::progressUpdate(qint64 received, qint64 total) {
    if (!m_progress)
        return;
    if (total <= 0) {
        m_progress->setRange(0, 0); // unknown size: a busy indicator
        return;
    }
    m_progress->setValue(static_cast<int>(std::min(received, total) * kProgressSteps / total));
}

void DialogPrompts::progressEnd() {
    if (!m_progress)
        return;
    // No cancel after the end: the dialog's signals go with it. It is hidden at once:
    // a question that follows runs a loop of its own, which deletes nothing posted
    // before it.
    m_progress->disconnect();
    m_progress->hide();
    m_progress->deleteLater();
    m_progress = nullptr;
}

} // namespace velmora::update
