#include "shell/about_box.h"

#include <QPushButton>

namespace velmora::shell {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(298, 157);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    OKButton = new QPushButton(QStringLiteral("知道了，Velmora"), this);
    OKButton->setGeometry(72, 105, 129, 33);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

void TAboutBox::OKButtonClick() { accept(); }

} // namespace velmora::shell
