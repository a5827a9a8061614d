#pragma once

#include <QMdiSubWindow>
#include <QUrl>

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
    /// Shows a page of the program's own in place of the one loading.
    virtual void showLocalPage(const QString& html, const QUrl& base) = 0;

signals:
    /// The caption changed; tabs and menu entries follow it.
    void captionChanged(const QString& caption);
    /// An error for the program's default error display.
    void errorRaised(const QString& message);
    /// The page could not be loaded (offline, a name that does not resolve, the site down).
    void loadFailed();

protected:
    explicit ArticleWindow(ArticleArea* area);

    /// Null once the area is gone or has let the window go.
    ArticleArea* m_area;

private:
    friend class ArticleArea;
};

/// How the module makes a window for an area (the window adopts itself into it).
using ArticleWindowMaker = ArticleWindow* (*)(ArticleArea* area);

/// The name of the module's maker, exported unmangled.
inline constexpr const char* kArticleWindowMakerName = "velmora_new_article_window";

/// The module's maker: the one already in the process when a program links the
/// module, else the one of the module file (see SetArticleModuleFile), loaded now.
/// Throws std::runtime_error when the module cannot be loaded.
ArticleWindowMaker LoadArticleWindows();

/// Where velmora-article.so is (an installed copy keeps it in a library folder of
/// its own); until set, beside the program. Set before the first window opens.
void SetArticleModuleFile(const QString& path);

} // namespace velmora::article
