#pragma once

#include <QString>

#include <functional>

namespace velmora::update {

/// Everything the updater says to the user or asks of them. The shell supplies the
/// real dialogs (DialogPrompts will do); tests supply a recorder, so no test ever
/// waits on a modal window.
class Prompts {
public:
    virtual ~Prompts() = default;

    /// A plain box with an OK button.
    virtual void message(const QString& text) = 0;
    /// A question with two buttons of the given captions; true for the first.
    virtual bool ask(const QString& text, const QString& yes, const QString& no) = 0;
    /// Asks for a user name and password for a protected server; false when the user
    /// cancels. user and password hold the last ones tried, or are empty.
    virtual bool credentials(const QString& realm, QString* user, QString* password) = 0;

    /// Shows a progress display with a cancel button. Calling cancel (at any time
    /// until progressEnd) stops the download; it may be called from a slot of the
    /// display's own signal.
    virtual void progressBegin(const QString& text, std::function<void()> cancel) = 0;
    /// Bytes received so far of total (total -1 when unknown).
    virtual void progressUpdate(qint64 received, qint64 total) = 0;
    /// Closes the progress display; cancel is not called after this.
    virtual void progressEnd() = 0;
};

} // namespace velmora::update
