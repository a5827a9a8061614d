/*
 * The application object sets its name, version, desktop id and window icon. It turns an exception
 * thrown while an event is handled into an error box, so the exception does not escape the event
 * loop. The box goes through the prompts given to setPrompts when there are any, else through
 * plain dialog prompts. PrepareProcess and UseChineseInterface are free helpers for the process's
 * environment and for the interface language.
 */
#include "shell/application.h"

#include "config/settings.h"
#include "ui_common/dialog_prompts.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace velmora::shell {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Velmora"));
    setApplicationVersion(QString::fromLatin1(settings::kVersionNumber));
    // Ties the windows to the installed menu entry (its file's name without ".desktop").
    setDesktopFileName(QString::fromLatin1(settings::kDesktopId));
    setWindowIcon(QIcon(QStringLiteral(":/shell/net.velmora.Velmora.svg")));
}

// While this is null, showError falls back to dialog prompts of its own.
void Application::setPrompts(ui::Prompts* prompts) { m_prompts = prompts; }

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(QStringLiteral("Unknown error"));
    }
    // After a caught exception, the event is reported as not handled.
    return false;
}

void Application::showError(const QString& text) {
    if (m_prompts) {
        ui::ShowDefaultError(*m_prompts, text);
        return;
    }
    ui::DialogPrompts boxes;
    ui::ShowDefaultError(boxes, text);
}

void PrepareProcess() {
    // Acts only for root and only when the variable is unset, so a value the user set is kept.
    if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        std::fputs("velmora: running as root, so the browser runs without its sandbox.\n", stderr);
    }
}

void UseChineseInterface(QApplication& app) {
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    QLocale::setDefault(chinese);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Each catalogue gets its own translator owned by the application; one that fails to load is
    // deleted rather than installed.
    for (const char* name : {"qtbase", "qt"}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(chinese, QString::fromLatin1(name), QStringLiteral("_"), dir))
            app.installTranslator(translator);
        else
            delete translator;
    }
}

} // namespace velmora::shell
