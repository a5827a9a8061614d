#pragma once

#include "ui_common/prompts.h"

#include <QPointer>

class QProgressDialog;
class QWidget;

namespace velmora::ui {

/// The prompts as real dialogs: message boxes captioned with the application
/// title, and a window-modal progress dialog.
class DialogPrompts : public Prompts {
public:
    /// parent: the window the dialogs belong to (nullptr: the active window).
    explicit DialogPrompts(QWidget* parent = nullptr);
    ~DialogPrompts() override;

    void message(const QString& text) override;
    void error(const QString& text) override;
    bool confirm(const QString& text) override;
    bool confirmWith(const QString& text, const QString& yes, const QString& no) override;
    void progressBegin(const QString& text, std::function<void()> cancel) override;
    void progressUpdate(qint64 done, qint64 total) override;
    void progressEnd() override;

    /// The progress dialog while one is shown, else nullptr.
    QProgressDialog* progressDialog() const;

protected:
    /// The window the dialogs belong to.
    QWidget* parentWindow() const;

private:
    QPointer<QWidget> m_parent;
    QPointer<QProgressDialog> m_progress;
};

} // namespace velmora::ui
