#pragma once

#include "config/options.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QSpinBox;

namespace velmora::shell {

/// "选项": the interval of scheduled runs, the notification option, the words to
/// watch, the sources read at once and keeping the program in the tray. It edits a
/// copy; the caller takes options() when it was accepted.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit OptionsDialog(const config::Options& options, QWidget* parent = nullptr);

    /// The options as the fields say; fields the dialog does not show keep the
    /// values it was given.
    config::Options options() const;

    QSpinBox* interval;
    QComboBox* notify;
    QPlainTextEdit* words;
    QSpinBox* concurrency;
    QCheckBox* keepInTray;

private:
    config::Options m_given;
};

} // namespace velmora::shell
