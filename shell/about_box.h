#pragma once

#include <QDialog>

class QPushButton;

namespace velmora::shell {

/// The about box: one button that closes it.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    QPushButton* OKButton;
    void OKButtonClick();
};

} // namespace velmora::shell
