#pragma once

#include <QApplication>

namespace velmora::shell {

/// The application object. An exception that escapes an event handler ends here,
/// in the default error display, instead of ending the program.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

/// Sets what must be set before the application object exists: the browser's
/// sandbox off when running as root (said once on stderr).
void PrepareProcess();

/// Simplified Chinese for the whole interface: locale and Qt's own texts.
void UseChineseInterface(QApplication& app);

} // namespace velmora::shell
