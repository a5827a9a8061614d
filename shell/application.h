#pragma once

#include <QApplication>

namespace velmora::ui {
class Prompts;
}

namespace velmora::shell {

/// The application object. An exception that escapes an event handler ends here,
/// in the default error display, instead of ending the program.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    /// Where an escaped exception is shown; the caller keeps it. Unset (or nullptr):
    /// an error box of the application's own.
    void setPrompts(ui::Prompts* prompts);

private:
    void showError(const QString& text);

    ui::Prompts* m_prompts = nullptr;
};

/// Sets what must be set before the application object exists: the browser's
/// sandbox off when running as root (said once on stderr).
void PrepareProcess();

/// Simplified Chinese for the whole interface: locale and Qt's own texts.
void UseChineseInterface(QApplication& app);

} // namespace velmora::shell
