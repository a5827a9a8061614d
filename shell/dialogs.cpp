/*
 * Default forms of the window's two dialogs: a file picker, and an options editor that hands back
 * edited options only when accepted.
 */
#include "shell/dialogs.h"

#include "shell/options_dialog.h"

#include <QFileDialog>

namespace velmora::shell {

QString Dialogs::openFile(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("All files (*.*)"));
}

std::optional<config::Options> Dialogs::editOptions(const config::Options& options, QWidget* parent) {
    OptionsDialog dialog(options, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.options();
}

} // namespace velmora::shell
