/*
 * Builds a fixed-size about dialog that shows the data folder as selectable plain text with native
 * separators, and one default button that accepts the dialog.
 */
#include "shell/about_box.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

namespace velmora::shell {

TAboutBox::TAboutBox(const QString& dataFolder, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(298, 157);
    // Only a title and a close button; the fixed-size hint keeps the frame from offering a resize.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // A path is shown as it is: a folder name is never taken for markup.
    DataFolderLabel = new QLabel(QStringLiteral("数据文件夹：") + QDir::toNativeSeparators(dataFolder), this);
    DataFolderLabel->setObjectName(QStringLiteral("DataFolderLabel"));
    DataFolderLabel->setTextFormat(Qt::PlainText);
    DataFolderLabel->setWordWrap(true);
    DataFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    DataFolderLabel->setGeometry(12, 12, 274, 84);
    OKButton = new QPushButton(QStringLiteral("知道了，Velmora"), this);
    OKButton->setGeometry(72, 105, 129, 33);
    // Being default and holding focus, the button answers Enter at once.
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

// accept() closes the dialog with the Accepted result.
void TAboutBox::OKButtonClick() { accept(); }

} // namespace velmora::shell
