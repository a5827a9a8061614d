#include "ui_common/dialog_prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <exception>

namespace velmora::ui {
namespace {

// QProgressDialog counts in int; per mille keeps any size in range.
constexpr int kProgressSteps = 1000;

} // namespace

void ShowDefaultError(Prompts& prompts, const QString& message) {
    QString text = message;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    prompts.error(text);
}

void Guarded(Prompts& prompts, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowDefaultError(prompts, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowDefaultError(prompts, QStringLiteral("Unknown error"));
    }
}

DialogPrompts::DialogPrompts(QWidget* parent) : m_parent(parent) {}

DialogPrompts::~DialogPrompts() { progressEnd(); }

QProgressDialog* DialogPrompts::progressDialog() const { return m_progress; }

QWidget* DialogPrompts::parentWindow() const { return m_parent ? m_parent.data() : QApplication::activeWindow(); }

void DialogPrompts::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parentWindow());
    // Texts may quote what came from a page or a server: shown as written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void DialogPrompts::error(const QString& text) {
    QMessageBox::critical(parentWindow(), QApplication::applicationName(), text);
}

bool DialogPrompts::confirm(const QString& text) {
    return QMessageBox::question(parentWindow(), QApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool DialogPrompts::confirmWith(const QString& text, const QString& yes, const QString& no) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::NoButton,
                    parentWindow());
    box.setTextFormat(Qt::PlainText);
    QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
    box.addButton(no, QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == accept;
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

void DialogPrompts::progressUpdate(qint64 done, qint64 total) {
    if (!m_progress)
        return;
    if (total <= 0) {
        m_progress->setRange(0, 0); // unknown size: a busy indicator
        return;
    }
    if (m_progress->maximum() != kProgressSteps)
        m_progress->setRange(0, kProgressSteps);
    m_progress->setValue(static_cast<int>(std::min(done, total) * kProgressSteps / total));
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

} // namespace velmora::ui
