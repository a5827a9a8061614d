#include "shell/application.h"
#include "gather/gatherer.h"
#include "shell/frmmain.h"
#include "config/settings.h"

#include <cstdlib>

int main(int argc, char** argv) {
    using namespace velmora;
    shell::PrepareProcess();
    shell::Application app(argc, argv);
    shell::UseChineseInterface(app);

    shell::ShellOptions options;
    options.dataDir = QCoreApplication::applicationDirPath();
    options.siteRoot = QString::fromLatin1(settings::kMakerSite);
    int status;
    {
        shell::Tfrmmain frmmain(options);
        frmmain.show();
        status = app.exec();
    }
    // The window asked its workers to stop and waits for none; give them a moment to
    // let go of their files, then leave without running into one still winding down.
    if (!gather::Gatherer::waitForWorkers(1000))
        std::_Exit(status);
    return status;
}
