#include "article/article_window.h"
#include "config/settings.h"
#include "shell/application.h"
#include "shell/command_line.h"
#include "shell/data_folder.h"
#include "shell/dialogs.h"
#include "shell/frmmain.h"
#include "shell/program_layout.h"
#include "shell/single_instance.h"
#include "update/updater.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    using namespace velmora;
    // The options are read before anything needs a display, so --help works without one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const shell::CommandLine command = shell::ParseCommandLine(arguments);
    if (const std::optional<int> status = shell::AnswerWithoutStarting(command))
        return *status;
    shell::PrepareProcess();
    shell::Application app(argc, argv);
    // The font list is read from fontconfig on first use, a few milliseconds of the
    // window's first text; a worker reads it while the window is built (the font
    // database takes its own lock).
    std::jthread fonts([] { QFontDatabase::families(); });
    const QString programDir = QCoreApplication::applicationDirPath();
    // A new version that never reached its main window is replaced by the one before
    // it; that one is started in its place.
    if (update::Updater::recoverIfNeeded(programDir)) {
        QProcess::startDetached(QCoreApplication::applicationFilePath(), app.arguments().mid(1));
        return 0;
    }
    shell::UseChineseInterface(app);
    // A start nobody watches must not stop at a message box.
    shell::Dialogs boxes;
    shell::ConsoleDialogs console;
    shell::Dialogs& dialogs = command.quitAfterStart ? console : boxes;
    app.setPrompts(&dialogs);

    // An installed copy keeps the modules in a folder of its own and the user's
    // files in the user's data folder; a copy in a folder of its own keeps both
    // beside the executable.
    const shell::ProgramLayout layout{programDir};
    article::SetArticleModuleFile(layout.modulePath(QStringLiteral("velmora-article.so")));
    const shell::DataFolder data = shell::ChooseDataFolder(
        {programDir, command.dataDir, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
         layout.templateFolders()});

    shell::ShellOptions options;
    options.dialogs = &dialogs;
    options.dataDir = data.path;
    options.programDir = programDir;
    options.packageManaged = layout.packageManaged();
    options.siteRoot = QString::fromLatin1(settings::kMakerSite);
    // One copy per data folder: a second start brings the first one's window to the
    // front (and opens its file there) instead of gathering into the same files.
    const QString fileToOpen = shell::FileArgument(app.arguments());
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
        QObject::connect(&instance, &shell::SingleInstance::openRequested, &frmmain, [&frmmain](const QString& file) {
            frmmain.Guarded([&] { frmmain.OpenArticleWindow(file); });
        });
        // After the start page, so that the file asked for is the window in front.
        if (!fileToOpen.isEmpty())
            QObject::connect(
                &frmmain, &shell::Tfrmmain::startPageOpened, &frmmain,
                [&frmmain, file = QFileInfo(fileToOpen).absoluteFilePath()] {
                    frmmain.Guarded([&] { frmmain.OpenArticleWindow(file); });
                },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        QTimer::singleShot(0, [programDir] { update::Updater::confirmStarted(programDir); });
        if (!data.notice.isEmpty())
            QTimer::singleShot(0, &frmmain, [&dialogs, notice = data.notice] { dialogs.message(notice); });
        if (command.quitAfterStart)
            QObject::connect(&frmmain, &shell::Tfrmmain::startPageOpened, &app, &QCoreApplication::quit,
                             Qt::QueuedConnection);
        status = app.exec();
        if (command.quitAfterStart && !frmmain.startFailure().isEmpty())
            std::fprintf(stderr, "%s\n", frmmain.startFailure().toLocal8Bit().constData());
        // Messages say the rest: some are only news (a data folder moved elsewhere).
        if (command.quitAfterStart && (console.errorShown() || !frmmain.startFailure().isEmpty() || data.failed))
            status = 1;
    }
    return status;
}
