#pragma once

#include "update/prompts.h"

#include <QPointer>

class QProgressDialog;
class QWidget;

namespace velmora::update {

/// The updater's questions as real dialogs: message boxes captioned with the
/// application title, a user name and password dialog, and a window-modal progress
/// dialog whose cancel button stops the download.
class DialogPrompts : public Prompts {
public:
    /// parent: the window the dialogs belong to (nullptr: the active window).
    explicit DialogPrompts(QWidget* parent = nullptr);
    ~DialogPrompts() override;

    void message(const QString& text) override;
    bool ask(const QString& text, const QString& yes, const QString& no) override;
    bool credentials(const QString& realm, QString* user, QString* password) override;
    void progressBegin(const QString& text, std::function<void()> cancel) override;
    void progressUpdate(qint64 received, qint64 total) override;
    void progressEnd() override;

    /// The progress dialog while a download runs, else nullptr.
    QProgressDialog* progressDialog() const { return m_progress; }

private:
    QWidget* parentWindow() const;

    QPointer<QWidget> m_parent;
    QPointer<QProgressDialog> m_progress;
};

} // namespace velmora::update
