#pragma once

#include "article/kept_page.h"

#include <QList>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QMdiArea;
class QMenu;
class QMdiSubWindow;

namespace velmora::article {

class ArticleWindow;

/// The tab bar over the article windows: one tab per window, movable, with close
/// buttons; it reports presses (double clicks flagged) for the window to act on.
class ArticleTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit ArticleTabBar(QWidget* parent = nullptr);
signals:
    void mousePressed(Qt::MouseButton button, bool doubleClick, const QPoint& pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QSize tabSizeHint(int index) const override;

private:
    /// The window of the tab the last press was on, and when.
    QPointer<QObject> m_pressed;
    quint64 m_pressedAt = 0;
};

/// The article windows inside the main window: the tab bar above a multiple-document
/// area. It keeps tabs and windows in step and arranges the windows.
class ArticleArea : public QWidget {
    Q_OBJECT
public:
    explicit ArticleArea(QWidget* parent = nullptr);
    ~ArticleArea() override;

    /// When a new window starts loading its address.
    enum class Loading {
        Now,
        /// From the event loop's next turn: the window's first paint and the page's
        /// start (the browser engine's heaviest step) then hold the window's thread
        /// in turns of their own. For a window nobody waits on, as the start page.
        NextTurn,
    };
    /// Opens an address in a new article window, made maximised and active. With
    /// Loading::NextTurn, started (if given) runs on that turn, after the load has
    /// started or been left out because the window was closed first.
    ArticleWindow* OpenArticleWindow(const QString& address, Loading loading = Loading::Now,
                                     std::function<void()> started = {});
    /// Shows a kept copy in a new article window, made maximised and active.
    ArticleWindow* OpenKeptCopy(const KeptPage& copy);
    /// Where the windows look for a kept copy of a page that fails to open; unset, none is offered.
    using CopyFinder = std::function<std::optional<KeptPage>(const QString& address)>;
    void setCopyFinder(CopyFinder finder) { m_findCopy = std::move(finder); }
    /// The kept copy of a page, if the finder has one; a finder's error counts as none.
    std::optional<KeptPage> findCopy(const QString& address) const;

    /// A new empty article window (for a page's new-window request), made while the
    /// top-level window does not repaint so the frame does not flicker.
    ArticleWindow* createWindow();

    QList<ArticleWindow*> windows() const;
    ArticleWindow* activeWindow() const;
    void activate(ArticleWindow* window);
    /// Rewrites a window menu: keeps the given entries, then a separator and one
    /// checkable entry per article window under its caption (the active one checked).
    void listWindowsIn(QMenu* menu, const QList<QAction*>& keep);
    void closeActiveWindow();

    /// Restores every window and arranges them side by side / overlapping.
    void tile();
    void cascade();

    QMdiArea* mdiArea() const { return m_mdi; }
    ArticleTabBar* tabBar() const { return m_tabs; }

signals:
    /// The number of article windows changed (made or closed).
    void windowCountChanged(int count);
    void errorRaised(const QString& message);

private:
    friend class ArticleWindow;
    void adopt(ArticleWindow* window);
    void forget(ArticleWindow* window);
    void arrange(void (QMdiArea::*layout)());
    int tabOf(const ArticleWindow* window) const;
    ArticleWindow* windowOfTab(int index) const;

    ArticleTabBar* m_tabs;
    QMdiArea* m_mdi;
    CopyFinder m_findCopy;
};

} // namespace velmora::article
