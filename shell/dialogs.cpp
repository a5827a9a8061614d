#include "shell/dialogs.h"

#include "shell/options_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace velmora::shell {
namespace {

Dialogs g_defaults;
Dialogs* g_current = &g_defaults;

QWidget* parentWindow() { return QApplication::activeWindow(); }

} // namespace

void Dialogs::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parentWindow());
    // Texts may quote what came from a page or a server: shown as written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool Dialogs::confirm(const QString& text) {
    return QMessageBox::question(parentWindow(), QApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool Dialogs::confirmWith(const QString& text, const QString& yes, const QString& no) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::NoButton,
                    parentWindow());
    box.setTextFormat(Qt::PlainText);
    QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
    box.addButton(no, QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == accept;
}

void Dialogs::error(const QString& text) {
    QMessageBox::critical(parentWindow(), QApplication::applicationName(), text);
}

QString Dialogs::openFile(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("All files (*.*)"));
}

std::optional<config::Options> Dialogs::editOptions(const config::Options& options, QWidget* parent) {
    OptionsDialog dialog(options, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.options();
}

Dialogs& dialogs() { return *g_current; }

void setDialogs(Dialogs* replacement) { g_current = replacement ? replacement : &g_defaults; }

void ShowDefaultError(const QString& message) {
    QString text = message;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    dialogs().error(text);
}

void Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowDefaultError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowDefaultError(QStringLiteral("Unknown error"));
    }
}

} // namespace velmora::shell
