#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace velmora::shell {

/// The about box: the folder of the user's files in use, and one button that closes it.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(const QString& dataFolder, QWidget* parent = nullptr);
    QLabel* DataFolderLabel;
    QPushButton* OKButton;
    void OKButtonClick();
};

} // namespace velmora::shell
