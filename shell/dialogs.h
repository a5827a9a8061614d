#pragma once

#include "config/options.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace velmora::shell {

/// The program's message boxes, captioned with the application title. Tests put
/// a recorder in their place so no test waits on a modal dialog.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    /// A plain box with an OK button and no icon.
    virtual void message(const QString& text);
    /// A question with Yes and No; true for Yes.
    virtual bool confirm(const QString& text);
    /// A question with two buttons of the given captions; true for the first.
    virtual bool confirmWith(const QString& text, const QString& yes, const QString& no);
    /// An error box.
    virtual void error(const QString& text);
    /// The open dialog with one filter for all files; "" when cancelled.
    virtual QString openFile(QWidget* parent);
    /// The options dialog on a copy of the options; the edited ones when accepted.
    virtual std::optional<config::Options> editOptions(const config::Options& options, QWidget* parent);
};

/// The dialogs in use; the default ones unless replaced.
Dialogs& dialogs();
/// Replaces the dialogs (nullptr restores the default ones); the caller keeps ownership.
void setDialogs(Dialogs* replacement);

/// The default error display: an error box with the message and a full stop
/// appended when it does not end in one.
void ShowDefaultError(const QString& message);

/// Runs a handler; an exception it lets escape goes to the default error display
/// and the program goes on.
void Guarded(const std::function<void()>& handler);

} // namespace velmora::shell
