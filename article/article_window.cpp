#include "article/article_window.h"

#include "article/article_area.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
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
// some of it as they load). Pages are drawn in software: a GL context brings the
// graphics driver into the program (tens of MiB, and on a machine without a GPU a
// shader compiler that starts with the first page), and news pages need no GPU.
// Without the sandbox the engine's zygote processes guard nothing, so pages run in
// processes of their own started directly. What the user set stays.
void PrepareBrowserEngine() {
    if (!std::getenv("QT_QUICK_BACKEND"))
        ::setenv("QT_QUICK_BACKEND", "software", 1);
    const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    QByteArray flags = given ? QByteArray(given) : QByteArray();
    const auto add = [&flags](const char* flag) {
        if (!flags.contains(flag))
            flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
    };
    if (!flags.contains("-gpu"))
        add("--disable-gpu");
    const bool noGpu = flags.contains("--disable-gpu");
    // Even with the GPU off the engine asks the windowing system about OpenGL, and on
    // X11 that loads the graphics driver with its shader compiler: about 50 MiB of the
    // window's process for pages drawn in software anyway.
    if (noGpu && !std::getenv("QT_XCB_GL_INTEGRATION"))
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    const char* noSandbox = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    if ((noSandbox && *noSandbox && QByteArray(noSandbox) != "0") || flags.contains("--no-sandbox"))
        add("--no-zygote");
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

void SetArticleModuleFile(const QString& path) { moduleFile() = path; }

ArticleWindow::ArticleWindow(ArticleArea* area) : m_area(area) {}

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
