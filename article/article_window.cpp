#include "article/article_window.h"

#include "article/article_area.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QMenu>
#include <QOpenGLContext>
#include <QThread>

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

// Qt's setter of the context that AA_ShareOpenGLContexts makes at start-up, exported
// by QtGui for the browser engine; no public header declares it.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace velmora::article {
namespace {

// Settles how the browser engine runs, before its libraries are loaded (they read
// some of it as they load). See BrowserEngineFlags for the engine's own flags.
void PrepareBrowserEngine() {
    if (!std::getenv("QT_QUICK_BACKEND"))
        ::setenv("QT_QUICK_BACKEND", "software", 1);
    const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const char* noSandbox = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = BrowserEngineFlags(given ? QByteArray(given) : QByteArray(), QCoreApplication::arguments(),
                                                noSandbox && *noSandbox && QByteArray(noSandbox) != "0");
    const bool noGpu = flags.contains("--disable-gpu");
    // Even with the GPU off the engine asks the windowing system about OpenGL, and on
    // X11 that loads the graphics driver with its shader compiler: about 50 MiB of the
    // window's process for pages drawn in software anyway.
    if (noGpu && !std::getenv("QT_XCB_GL_INTEGRATION"))
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.constData(), 1);
    // The engine reads the format of the context its windows share, so one must exist;
    // with the GPU off it is never made current, so it is only created when the user
    // turned the GPU back on.
    if (!QOpenGLContext::globalShareContext()) {
        auto* share = new QOpenGLContext(qApp);
        if (!noGpu)
            share->create();
        qt_gl_set_global_share_context(share);
    }
}

QString& moduleFile() {
    static QString file;
    return file;
}

} // namespace

QByteArray BrowserEngineFlags(const QByteArray& given, const QStringList& arguments, bool sandboxOff) {
    QByteArray flags = given;
    // What the user set: the variable as given (read as it always was), and the
    // switch names of the arguments carried below (not their values: a host rule
    // naming "cdn-gpu.example" asks nothing of the GPU).
    bool gpuGiven = given.contains("-gpu");
    bool noSandboxGiven = given.contains("--no-sandbox");
    const auto append = [&flags](const QByteArray& flag) { flags += (flags.isEmpty() ? "" : " ") + flag; };
    const auto add = [&flags, &append](const QByteArray& flag) {
        if (!flags.contains(flag))
            append(flag);
    };
    // The engine drops what follows --webEngineArgs on the command line once the flags
    // variable is set, as it always is here: those arguments join the variable. The
    // variable is split at spaces outside double quotes, so an argument holding a
    // space (a host mapping rule) is quoted whole. A double quote inside an argument
    // cannot be carried (the engine strips every one), so such an argument is left
    // out with a warning rather than passed on changed.
    const qsizetype engineArgs = arguments.indexOf(QStringLiteral("--webEngineArgs"));
    if (engineArgs >= 0)
        for (qsizetype i = engineArgs + 1; i < arguments.size(); ++i) {
            const QByteArray argument = arguments.at(i).toLocal8Bit();
            if (argument.isEmpty())
                continue;
            if (argument.contains('"')) {
                qWarning("velmora: %s is not passed to the browser engine: it holds a double quote",
                         argument.constData());
                continue;
            }
            const qsizetype equals = argument.indexOf('=');
            const QByteArray name = equals < 0 ? argument : argument.left(equals);
            gpuGiven = gpuGiven || name.contains("-gpu");
            noSandboxGiven = noSandboxGiven || name == "--no-sandbox";
            append(argument.contains(' ') ? '"' + argument + '"' : argument);
        }
    // News pages need no GPU, and a GL context brings the graphics driver into the
    // program (tens of MiB, and on a machine without a GPU a shader compiler that
    // starts with the first page). A GPU flag the user gave is left as it is.
    if (!gpuGiven)
        add("--disable-gpu");
    // Without the sandbox the engine's zygote processes guard nothing, so pages run in
    // processes of their own started directly.
    if (sandboxOff || noSandboxGiven)
        add("--no-zygote");
    return flags;
}

void SetArticleModuleFile(const QString& path) { moduleFile() = path; }

ArticleWindow::ArticleWindow(ArticleArea* area) : m_area(area) {
    // The window's own menu closes it on Ctrl+W too, which with the focus in the page
    // makes the key ambiguous with the main window's "close the active article", and
    // then neither runs. That command does the same, so the menu's key goes.
    if (QMenu* menu = systemMenu())
        for (QAction* action : menu->actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            if (keys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_W)) > 0)
                action->setShortcuts(keys);
        }
}

ArticleWindow::~ArticleWindow() { leaveArea(); }

void ArticleWindow::joinArea() {
    if (m_area)
        m_area->adopt(this);
}

std::optional<KeptPage> ArticleWindow::findCopy(const QString& address) const {
    return m_area ? m_area->findCopy(address) : std::nullopt;
}

void ArticleWindow::leaveArea() {
    if (m_area)
        m_area->forget(this);
    m_area = nullptr;
}

namespace {

void PrepareOnce() {
    static bool prepared = false;
    if (!prepared) {
        PrepareBrowserEngine();
        prepared = true;
    }
}

QString ModulePath() {
    return moduleFile().isEmpty()
               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velmora-article.so"))
               : moduleFile();
}

} // namespace

void* ResolveInArticleModule(const char* name) {
    static QLibrary* module = nullptr;
    PrepareOnce();
    // Linked in (the tests do that): nothing to load.
    if (void* linked = ::dlsym(RTLD_DEFAULT, name))
        return linked;
    // Never unloaded: the module's code and the engine stay until the process ends.
    if (!module)
        module = new QLibrary(ModulePath());
    if (QFunctionPointer resolved = module->resolve(name))
        return reinterpret_cast<void*>(resolved);
    throw std::runtime_error("The article windows cannot be loaded: " + module->errorString().toStdString());
}

void PreloadArticleWindows(QObject* context, std::function<void()> ready) {
    PrepareOnce();
    static bool started = false;
    if (std::exchange(started, true) || ::dlsym(RTLD_DEFAULT, kArticleWindowMakerName)) {
        QMetaObject::invokeMethod(context, std::move(ready), Qt::QueuedConnection);
        return;
    }
    // Mapping and relocating the engine's libraries takes tens of milliseconds and
    // runs none of their code; a worker does it, and the QLibrary that loads the
    // module later finds it in the process. Should it fail there, the QLibrary
    // fails again and says why. The handle is never closed, as the module never is.
    const QByteArray file = QFile::encodeName(ModulePath());
    QThread* loader = QThread::create([file] { ::dlopen(file.constData(), RTLD_LAZY | RTLD_LOCAL); });
    loader->setObjectName(QStringLiteral("module loader"));
    QObject::connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    QObject::connect(loader, &QThread::finished, context, std::move(ready));
    loader->start(QThread::LowPriority);
}

void StartBrowserEngine() {
    static bool started = false;
    if (started)
        return;
    reinterpret_cast<void (*)()>(ResolveInArticleModule(kBrowserEngineStarterName))();
    started = true;
}

ArticleWindowMaker LoadArticleWindows() {
    static ArticleWindowMaker maker = nullptr;
    if (!maker)
        maker = reinterpret_cast<ArticleWindowMaker>(ResolveInArticleModule(kArticleWindowMakerName));
    return maker;
}

} // namespace velmora::article
