#include "article/article_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <dlfcn.h>

#include <stdexcept>

namespace velmora::article {

ArticleWindow::ArticleWindow(ArticleArea* area) : m_area(area) {}

ArticleWindow::~ArticleWindow() = default;

ArticleWindowMaker LoadArticleWindows() {
    static ArticleWindowMaker maker = nullptr;
    if (maker)
        return maker;
    // Linked in (the tests do that): nothing to load.
    if (void* linked = ::dlsym(RTLD_DEFAULT, kArticleWindowMakerName)) {
        maker = reinterpret_cast<ArticleWindowMaker>(linked);
        return maker;
    }
    // Never unloaded: the windows' code and the engine stay until the process ends.
    const QDir programDir(QCoreApplication::applicationDirPath());
    auto* module = new QLibrary(programDir.filePath(QStringLiteral("velmora-article.so")));
    if (auto resolved = reinterpret_cast<ArticleWindowMaker>(module->resolve(kArticleWindowMakerName))) {
        maker = resolved;
        return maker;
    }
    const std::string why = module->errorString().toStdString();
    delete module;
    throw std::runtime_error("The article windows cannot be loaded: " + why);
}

} // namespace velmora::article
