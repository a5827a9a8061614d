#pragma once

#include <QList>
#include <QTabBar>
#include <QWidget>

class QAction;
class QMdiArea;
class QMenu;
class QMdiSubWindow;

namespace velmora::article {

class Tfrmchild;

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
};

/// The article windows inside the main window: the tab bar above a multiple-document
/// area. It keeps tabs and windows in step and arranges the windows.
class ArticleArea : public QWidget {
    Q_OBJECT
public:
    explicit ArticleArea(QWidget* parent = nullptr);
    ~ArticleArea() override;

    /// Opens an address in a new article window, made maximised and active.
    Tfrmchild* OpenArticleWindow(const QString& address);
    /// A new empty article window (for a page's new-window request), made while the
    /// top-level window does not repaint so the frame does not flicker.
    Tfrmchild* createWindow();

    QList<Tfrmchild*> windows() const;
    Tfrmchild* activeWindow() const;
    void activate(Tfrmchild* window);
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
    friend class Tfrmchild;
    void adopt(Tfrmchild* window);
    void forget(Tfrmchild* window);
    void arrange(void (QMdiArea::*layout)());
    int tabOf(const Tfrmchild* window) const;

    ArticleTabBar* m_tabs;
    QMdiArea* m_mdi;
    bool m_syncing = false;
};

} // namespace velmora::article
