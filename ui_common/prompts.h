#pragma once

#include <QString>

#include <functional>

namespace velmora::ui {

/// Everything a panel or a window says to the user or asks of them. The shell
/// makes one (DialogPrompts) and hands it to each panel and window it builds;
/// tests hand in a recorder instead, so no test ever waits on a modal box.
class Prompts {
public:
    virtual ~Prompts() = default;

    /// A plain box with an OK button and no icon; the text is shown as written,
    /// never read as markup.
    virtual void message(const QString& text) = 0;
    /// An error box.
    virtual void error(const QString& text) = 0;
    /// A question with Yes and No; true for Yes.
    virtual bool confirm(const QString& text) = 0;
    /// A question with two buttons of the given captions; true for the first.
    virtual bool confirmWith(const QString& text, const QString& yes, const QString& no) = 0;

    /// Shows a progress display. With cancel it has a cancel button, and calling
    /// cancel (at any time until progressEnd) asks the work to stop; it may be called
    /// from a slot of the display's own signal. Without cancel it has no button:
    /// work that must not be stopped halfway. A display already shown is replaced.
    virtual void progressBegin(const QString& text, std::function<void()> cancel) = 0;
    /// Done so far of total (total <= 0 when unknown: a busy indicator).
    virtual void progressUpdate(qint64 done, qint64 total) = 0;
    /// Closes the progress display; cancel is not called after this. Harmless when
    /// none is shown.
    virtual void progressEnd() = 0;
};

/// A place that throws nothing away: runs the handler, and shows what it lets
/// escape as an error box (a full stop appended when the text lacks one).
void Guarded(Prompts& prompts, const std::function<void()>& handler);
/// The error box of Guarded for a message already caught.
void ShowDefaultError(Prompts& prompts, const QString& message);

} // namespace velmora::ui
