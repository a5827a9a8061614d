#include "config/settings.h"
#include "gather/gatherer.h"
#include "shell/application.h"
#include "shell/dialogs.h"
#include "shell/frmmain.h"
#include "shell/single_instance.h"
#include "update/updater.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace velmora;
    shell::PrepareProcess();
    shell::Application app(argc, argv);
    const QString programDir = QCoreApplication::applicationDirPath();
    // A new version that never reached its main window is replaced by the one before
    // it; that one is started in its place.
    if (update::Updater::recoverIfNeeded(programDir)) {
        QProcess::startDetached(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
        return 0;
    }
    shell::UseChineseInterface(app);

    shell::ShellOptions options;
    options.dataDir = programDir;
    options.siteRoot = QString::fromLatin1(settings::kMakerSite);
    // One copy per data folder: a second start brings the first one's window to the
    // front (and opens its file there) instead of gathering into the same files.
    const QString fileToOpen = app.arguments().value(1);
    shell::SingleInstance instance(options.dataDir);
    if (!instance.claim()) {
        if (instance.handOver(fileToOpen, qgetenv("XDG_ACTIVATION_TOKEN")))
            return 0;
        // A copy that does not answer may be ending (an update restarts the program
        // while the old copy lets go): wait a little for its lock.
        if (!instance.claim(10000)) {
            std::fputs("velmora: another copy is using this data folder and does not answer.\n", stderr);
            return 1;
        }
    }
    int status;
    {
        shell::Tfrmmain frmmain(options);
        frmmain.show();
        QObject::connect(&instance, &shell::SingleInstance::activationRequested, &frmmain,
                         [&frmmain](const QByteArray& token) {
                             // A Wayland compositor raises a window only with the token of
                             // the start that asked for it.
                             if (!token.isEmpty())
                                 qputenv("XDG_ACTIVATION_TOKEN", token);
                             frmmain.showFromTray();
                         });
        QObject::connect(&instance, &shell::SingleInstance::openRequested, &frmmain,
                         [&frmmain](const QString& file) { shell::Guarded([&] { frmmain.OpenArticleWindow(file); }); });
        if (!fileToOpen.isEmpty())
            QTimer::singleShot(0, &frmmain, [&frmmain, fileToOpen] {
                shell::Guarded([&] { frmmain.OpenArticleWindow(QFileInfo(fileToOpen).absoluteFilePath()); });
            });
        QTimer::singleShot(0, [programDir] { update::Updater::confirmStarted(programDir); });
        status = app.exec();
    }
    // The window asked its workers to stop and waits for none; give them a moment to
    // let go of their files, then leave without running into one still winding down.
    if (!gather::Gatherer::waitForWorkers(1000))
        std::_Exit(status);
    return status;
}
