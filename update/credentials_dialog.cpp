/*
 * Builds and runs a modal form that asks for a user name and password for the update server. The
 * values reach the caller through its pointers only when OK is pressed.
 */
#include "update/credentials_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velmora::update {

bool AskCredentials(QWidget* parent, const QString& realm, QString* user, QString* password) {
    // Without a parent, the active window owns the dialog. The dialog lives on the stack, so the
    // layout and fields parented to it are freed when the function returns.
    QDialog dialog(parent ? parent : QApplication::activeWindow());
    dialog.setWindowTitle(QApplication::applicationName());
    auto* form = new QFormLayout(&dialog);
    form->addRow(new QLabel(QStringLiteral("升级服务器要求登录（%1）。").arg(realm.toHtmlEscaped())));
    // The name field is filled with the last name tried. The password field always starts empty.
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
    // When the user cancels or closes the dialog, *user and *password keep whatever values they
    // were passed in with.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Either pointer may be null; that output is then skipped.
    if (user)
        *user = name->text();
    if (password)
        *password = secret->text();
    return true;
}

} // namespace velmora::update
