#pragma once

#include "config/options.h"
#include "ui_common/dialog_prompts.h"

#include <QString>

#include <optional>

class QWidget;

namespace velmora::shell {

/// The main window's prompts (message boxes captioned with the application title)
/// and the two dialogs only the window opens. main makes one and hands it to the
/// window, which hands it on to each panel; tests hand in a recorder.
class Dialogs : public ui::DialogPrompts {
public:
    using DialogPrompts::DialogPrompts;
    /// The open dialog with one filter for all files; "" when cancelled.
    virtual QString openFile(QWidget* parent);
    /// The options dialog on a copy of the options; the edited ones when accepted.
    virtual std::optional<config::Options> editOptions(const config::Options& options, QWidget* parent);
};

} // namespace velmora::shell
