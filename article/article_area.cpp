#include "article/article_area.h"

#include "article/article_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::article {
namespace {

ArticleWindow* asWindow(QObject* w) { return qobject_cast<ArticleWindow*>(w); }

ArticleWindow* newWindow(ArticleArea* area) { return LoadArticleWindows()(area); }

} // namespace

ArticleTabBar::ArticleTabBar(QWidget* parent) : QTabBar(parent) {
    setTabsClosable(true);
    setMovable(true);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
    setDocumentMode(true);
    setFixedHeight(21 + 4);
}

QSize ArticleTabBar::tabSizeHint(int index) const {
    QSize s = QTabBar::tabSizeHint(index);
    s.setWidth(std::max(100, std::min(s.width(), 220)));
    return s;
}

void ArticleTabBar::mousePressEvent(QMouseEvent* event) {
    m_pressed = tabData(tabAt(event->position().toPoint())).value<QObject*>();
    m_pressedAt = event->timestamp();
    QTabBar::mousePressEvent(event);
    emit mousePressed(event->button(), false, event->position().toPoint());
}

void ArticleTabBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only a double click whose first press was on the same tab's window counts. A
    // click on a tab's close button goes to the button; the next tab slides under the
    // pointer, and a second press there must not close it too.
    const QPoint pos = event->position().toPoint();
    const bool sameTab = m_pressed && m_pressed == tabData(tabAt(pos)).value<QObject*>() &&
                         event->timestamp() - m_pressedAt <=
                             static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    m_pressed = nullptr;
    if (sameTab)
        emit mousePressed(event->button(), true, pos);
}

ArticleArea::ArticleArea(QWidget* parent)
    : QWidget(parent), m_tabs(new ArticleTabBar(this)), m_mdi(new QMdiArea(this)) {
    m_mdi->setViewMode(QMdiArea::SubWindowView);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(m_mdi, 1);

    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        if (auto* window = asWindow(w)) {
            const int i = tabOf(window);
            if (i >= 0 && i != m_tabs->currentIndex()) {
                const QSignalBlocker quiet(m_tabs);
                m_tabs->setCurrentIndex(i);
            }
        }
    });
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) {
        if (auto* w = windowOfTab(i))
            activate(w);
    });
    // A click on the current tab brings its window up too (after tile or cascade it
    // may lie under others). Only once the bar has handled the press: activating a
    // window that is not maximised lays the bar out again, and the press would then
    // select whichever tab had moved under the pointer.
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int i) {
        QTimer::singleShot(0, this, [this, w = QPointer<ArticleWindow>(windowOfTab(i))] {
            if (w && w->m_area == this)
                activate(w);
        });
    });
    connect(m_tabs, &QTabBar::tabCloseRequested, this, [this](int i) {
        if (auto* w = windowOfTab(i))
            w->close();
    });
    connect(m_tabs, &ArticleTabBar::mousePressed, this, [this](Qt::MouseButton b, bool dbl, const QPoint& pos) {
        if (b != Qt::RightButton || dbl)
            return;
        const int i = m_tabs->tabAt(pos);
        if (auto* w = windowOfTab(i))
            w->systemMenu()->popup(m_tabs->mapToGlobal(pos));
    });
}

ArticleWindow* ArticleArea::OpenArticleWindow(const QString& address, Loading loading, std::function<void()> started) {
    ArticleWindow* window = newWindow(this);
    if (loading == Loading::Now) {
        window->navigate(address);
    } else {
        // A timer, not a posted event: the posted events of this turn (the window's
        // first paint among them) would run in the same batch. A window closed before
        // then has left the area and loads nothing.
        QTimer::singleShot(1, this, [window = QPointer<ArticleWindow>(window), address, started = std::move(started)] {
            if (window && window->m_area)
                window->navigate(address);
            if (started)
                started();
        });
    }
    window->setWindowTitle(QStringLiteral("正在打开..."));
    return window;
}

ArticleWindow* ArticleArea::OpenKeptCopy(const KeptPage& copy) {
    ArticleWindow* window = newWindow(this);
    window->showCopy(copy, false);
    return window;
}

std::optional<KeptPage> ArticleArea::findCopy(const QString& address) const {
    if (!m_findCopy || address.isEmpty())
        return std::nullopt;
    try {
        return m_findCopy(address);
    } catch (const std::exception&) {
        // A copy is a help when the page fails; its own failure must not add a second error.
        return std::nullopt;
    }
}

ArticleWindow* ArticleArea::createWindow() {
    QWidget* top = window();
    const bool wasEnabled = top->updatesEnabled();
    top->setUpdatesEnabled(false);
    ArticleWindow* w = nullptr;
    try {
        w = newWindow(this);
    } catch (...) {
        top->setUpdatesEnabled(wasEnabled);
        throw;
    }
    top->setUpdatesEnabled(wasEnabled);
    return w;
}

void ArticleArea::adopt(ArticleWindow* window) {
    m_mdi->addSubWindow(window);
    const QSignalBlocker quiet(m_tabs);
    const int i = m_tabs->addTab(window->windowTitle());
    m_tabs->setTabData(i, QVariant::fromValue<QObject*>(window));
    connect(window, &QWidget::windowTitleChanged, this, [this, window](const QString& title) {
        const int t = tabOf(window);
        if (t >= 0) {
            m_tabs->setTabText(t, title);
            m_tabs->setTabToolTip(t, title);
        }
    });
    connect(window, &ArticleWindow::errorRaised, this, &ArticleArea::errorRaised);
    m_tabs->setCurrentIndex(i);
    emit windowCountChanged(static_cast<int>(windows().size()));
}

void ArticleArea::forget(ArticleWindow* window) {
    const int t = tabOf(window);
    if (t < 0)
        return;
    {
        const QSignalBlocker quiet(m_tabs);
        m_tabs->removeTab(t);
    }
    emit windowCountChanged(static_cast<int>(windows().size()));
}

ArticleArea::~ArticleArea() {
    // The windows go with the area; they must not report back to it while it dies.
    for (ArticleWindow* w : windows())
        w->m_area = nullptr;
}

int ArticleArea::tabOf(const ArticleWindow* window) const {
    for (int i = 0; i < m_tabs->count(); ++i)
        if (windowOfTab(i) == window)
            return i;
    return -1;
}

ArticleWindow* ArticleArea::windowOfTab(int index) const {
    return index >= 0 ? asWindow(m_tabs->tabData(index).value<QObject*>()) : nullptr;
}

QList<ArticleWindow*> ArticleArea::windows() const {
    QList<ArticleWindow*> out;
    for (int i = 0; i < m_tabs->count(); ++i)
        if (ArticleWindow* w = windowOfTab(i))
            out << w;
    return out;
}

ArticleWindow* ArticleArea::activeWindow() const { return asWindow(m_mdi->activeSubWindow()); }

void ArticleArea::activate(ArticleWindow* window) {
    if (window->isMinimized())
        window->showNormal();
    m_mdi->setActiveSubWindow(window);
    // The keys go to the window brought up. Left where it was, or lost with the
    // window left, the focus would bring another window back up whenever the main
    // window is activated again (shown from the tray, or by a second start).
    if (QWidget* body = window->widget(); body && !window->isAncestorOf(QApplication::focusWidget()))
        body->setFocus(Qt::OtherFocusReason);
}

void ArticleArea::closeActiveWindow() {
    if (ArticleWindow* w = activeWindow())
        w->close();
}

void ArticleArea::tile() { arrange(&QMdiArea::tileSubWindows); }
void ArticleArea::cascade() {
    const QList<ArticleWindow*> all = windows();
    if (all.isEmpty())
        return;
    for (ArticleWindow* w : all)
        w->showNormal();
    // Overlapping from the top-left corner, each a caption plus 3 pixels down and
    // right from the one before, again from the top when one would leave the client
    // area: however many windows, none runs off it and none lies exactly on another.
    const QRect client = m_mdi->viewport()->rect();
    const int step = all.first()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, all.first()) + 3;
    const QSize size(std::max(client.width() * 2 / 3, std::min(client.width(), 200)),
                     std::max(client.height() * 2 / 3, std::min(client.height(), 150)));
    QPoint start = client.topLeft();
    QPoint at = start;
    for (ArticleWindow* w : all) {
        if (at.x() + size.width() > client.right() + 1 || at.y() + size.height() > client.bottom() + 1) {
            // Again from the top, half a step right of the round before: each window
            // of that round keeps a strip of its caption in view (of rounds further
            // back, some are covered whole; the tab bar still reaches them).
            start.rx() += step / 2;
            if (start.x() + size.width() > client.right() + 1)
                start = client.topLeft();
            at = start;
        }
        w->setGeometry(QRect(at, size));
        w->raise();
        at += QPoint(step, step);
    }
    if (ArticleWindow* active = activeWindow())
        active->raise();
}

void ArticleArea::arrange(void (QMdiArea::*layout)()) {
    if (windows().isEmpty())
        return;
    for (ArticleWindow* w : windows())
        w->showNormal();
    (m_mdi->*layout)();
}

void ArticleArea::listWindowsIn(QMenu* menu, const QList<QAction*>& keep) {
    for (QAction* a : menu->actions())
        if (!keep.contains(a)) {
            menu->removeAction(a);
            a->deleteLater();
        }
    const QList<ArticleWindow*> all = windows();
    if (all.isEmpty())
        return;
    menu->addSeparator();
    for (ArticleWindow* w : all) {
        QAction* entry = menu->addAction(w->windowTitle());
        entry->setCheckable(true);
        entry->setChecked(w == activeWindow());
        QPointer<ArticleWindow> target(w);
        connect(entry, &QAction::triggered, this, [this, target] {
            if (target)
                activate(target);
        });
    }
}

} // namespace velmora::article
