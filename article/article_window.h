#pragma once

#include "article/kept_page.h"

#include <QByteArray>
#include <QMdiSubWindow>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmora::article {

class ArticleArea;

/// What the area knows of an article window. The windows themselves, with the
/// browser engine behind them, live in a module of their own (velmora-article.so) that is
/// loaded when the first window is opened: the engine's libraries then cost
/// nothing before the main window has painted itself.
class ArticleWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    ~ArticleWindow() override;

    /// Loads an address as a browser's address bar reads it.
    virtual void navigate(const QString& address) = 0;
    /// Shows a kept copy as a local page, under a bar saying so; pageFailed says the
    /// page itself could not be opened.
    virtual void showCopy(const KeptPage& copy, bool pageFailed) = 0;
    /// Shows a page of the program's own in place of the one loading.
    virtual void showLocalPage(const QString& html, const QUrl& base) = 0;
    /// True while the page shown is the program's own, as showLocalPage put it.
    virtual bool showsLocalPage() const = 0;

signals:
    /// The caption changed; tabs and menu entries follow it.
    void captionChanged(const QString& caption);
    /// An error for the program's default error display.
    void errorRaised(const QString& message);
    /// The page could not be loaded (offline, a name that does not resolve, the site down).
    void loadFailed();
    /// A link clicked on a page of the program's own (see showLocalPage): the window
    /// does not follow it, whoever made the page does what its links mean.
    void localLinkClicked(const QUrl& url);

protected:
    explicit ArticleWindow(ArticleArea* area);

    /// Puts the window under a tab of its area, made current.
    void joinArea();
    /// Takes the window's tab away and lets the area go; nothing once it is gone.
    void leaveArea();

    /// The area's kept copy of a page, if it has one.
    std::optional<KeptPage> findCopy(const QString& address) const;

    /// Null once the area is gone or has let the window go.
    ArticleArea* m_area;

private:
    friend class ArticleArea;
};

/// How the module makes a window for an area (the window adopts itself into it).
using ArticleWindowMaker = ArticleWindow* (*)(ArticleArea* area);

/// The name of the module's maker, exported unmangled.
inline constexpr const char* kArticleWindowMakerName = "velmora_new_article_window";

/// A function the module exports under an unmangled name: the one already in the
/// process when a program links the module, else the one of velmora-article.so beside
/// the program, loaded now (with the browser engine prepared first). Throws
/// std::runtime_error when the module cannot be loaded or lacks the name.
void* ResolveInArticleModule(const char* name);

/// The module's maker: the one already in the process when a program links the
/// module, else the one of the module file (see SetArticleModuleFile), loaded now.
/// Throws std::runtime_error when the module cannot be loaded.
ArticleWindowMaker LoadArticleWindows();

/// The browser engine's flags, as its flags variable holds them before it starts:
/// those already given in the variable, the arguments after --webEngineArgs (which
/// the engine itself ignores once the variable is set), then the GPU left off unless
/// a GPU flag was given, and no zygote when the sandbox is off (sandboxOff, or
/// --no-sandbox given). A flag the program adds is never added twice; an argument
/// holding a double quote cannot be carried and is left out with a warning.
QByteArray BrowserEngineFlags(const QByteArray& given, const QStringList& arguments, bool sandboxOff);

/// The name of the module's engine start (see StartBrowserEngine), exported unmangled.
inline constexpr const char* kBrowserEngineStarterName = "velmora_start_browser_engine";

/// Starts the browser engine (its threads, services and the default profile) without
/// a page. The first window then costs its turn of the event loop only the window;
/// started with it, the engine's start and the window's first paint would hold the
/// window's thread as one stall. Throws std::runtime_error as LoadArticleWindows.
void StartBrowserEngine();

/// Loads the module and the browser engine's libraries on a worker, then calls ready
/// on context's thread (at once, through its event loop, when they are in already or
/// a load was started before). A window opened meanwhile waits for the load it joins.
void PreloadArticleWindows(QObject* context, std::function<void()> ready);

/// Where velmora-article.so is (an installed copy keeps it in a library folder of
/// its own); until set, beside the program. Set before the first window opens.
void SetArticleModuleFile(const QString& path);

} // namespace velmora::article
