#include "config/settings.h"
#include "gather/gatherer.h"
#include "shell/application.h"
#include "shell/frmmain.h"
#include "update/updater.h"

#include <QProcess>
#include <QTimer>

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
    int status;
    {
        shell::Tfrmmain frmmain(options);
        frmmain.show();
        QTimer::singleShot(0, [programDir] { update::Updater::confirmStarted(programDir); });
        status = app.exec();
    }
    // The window asked its workers to stop and waits for none; give them a moment to
    // let go of their files, then leave without running into one still winding down.
    if (!gather::Gatherer::waitForWorkers(1000))
        std::_Exit(status);
    return status;
}
