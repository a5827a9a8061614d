#include "article/article_area.h"

#include "article/frmchild.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace velmora::article {
namespace {

// Every article window is a Tfrmchild; its type is known here, its code only to
// the module, so the cast goes through the base the area holds.
Tfrmchild* asChild(QMdiSubWindow* w) {
    auto* window = qobject_cast<ArticleWindow*>(w);
    return window ? static_cast<Tfrmchild*>(window) : nullptr;
}

Tfrmchild* newChild(ArticleArea* area) { return static_cast<Tfrmchild*>(LoadArticleWindows()(area)); }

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
    QTabBar::mousePressEvent(event);
    emit mousePressed(event->button(), false, event->position().toPoint());
}

void ArticleTabBar::mouseDoubleClickEvent(QMouseEvent* event) {
    emit mousePressed(event->button(), true, event->position().toPoint());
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
        if (auto* child = asChild(w)) {
            const int i = tabOf(child);
            if (i >= 0 && i != m_tabs->currentIndex()) {
                m_syncing = true;
                m_tabs->setCurrentIndex(i);
                m_syncing = false;
            }
        }
    });
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) {
        if (m_syncing || i < 0)
            return;
        if (auto* w = static_cast<Tfrmchild*>(m_tabs->tabData(i).value<void*>()))
            activate(w);
    });
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int i) {
        if (i >= 0)
            if (auto* w = static_cast<Tfrmchild*>(m_tabs->tabData(i).value<void*>()))
                activate(w);
    });
    connect(m_tabs, &QTabBar::tabCloseRequested, this, [this](int i) {
        if (auto* w = static_cast<Tfrmchild*>(m_tabs->tabData(i).value<void*>()))
            w->close();
    });
    connect(m_tabs, &ArticleTabBar::mousePressed, this, [this](Qt::MouseButton b, bool dbl, const QPoint& pos) {
        if (b != Qt::RightButton || dbl)
            return;
        const int i = m_tabs->tabAt(pos);
        if (auto* w = i >= 0 ? static_cast<Tfrmchild*>(m_tabs->tabData(i).value<void*>()) : nullptr)
            w->systemMenu()->popup(m_tabs->mapToGlobal(pos));
    });
}

Tfrmchild* ArticleArea::OpenArticleWindow(const QString& address) {
    Tfrmchild* window = newChild(this);
    static_cast<ArticleWindow*>(window)->navigate(address);
    window->setWindowTitle(QStringLiteral("正在打开..."));
    return window;
}

Tfrmchild* ArticleArea::createWindow() {
    QWidget* top = window();
    const bool wasEnabled = top->updatesEnabled();
    top->setUpdatesEnabled(false);
    Tfrmchild* w = nullptr;
    try {
        w = newChild(this);
    } catch (...) {
        top->setUpdatesEnabled(wasEnabled);
        throw;
    }
    top->setUpdatesEnabled(wasEnabled);
    return w;
}

void ArticleArea::adopt(Tfrmchild* window) {
    m_mdi->addSubWindow(window);
    const int i = m_tabs->addTab(window->windowTitle());
    m_tabs->setTabData(i, QVariant::fromValue<void*>(window));
    connect(window, &QWidget::windowTitleChanged, this, [this, window](const QString& title) {
        const int t = tabOf(window);
        if (t >= 0) {
            m_tabs->setTabText(t, title);
            m_tabs->setTabToolTip(t, title);
        }
    });
    connect(window, &ArticleWindow::errorRaised, this, &ArticleArea::errorRaised);
    m_syncing = true;
    m_tabs->setCurrentIndex(i);
    m_syncing = false;
    emit windowCountChanged(static_cast<int>(windows().size()));
}

void ArticleArea::forget(Tfrmchild* window) {
    const int t = tabOf(window);
    if (t < 0)
        return;
    m_syncing = true;
    m_tabs->removeTab(t);
    m_syncing = false;
    emit windowCountChanged(static_cast<int>(windows().size()));
}

ArticleArea::~ArticleArea() {
    // The windows go with the area; they must not report back to it while it dies.
    for (Tfrmchild* w : windows())
        static_cast<ArticleWindow*>(w)->m_area = nullptr;
}

int ArticleArea::tabOf(const Tfrmchild* window) const {
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->tabData(i).value<void*>() == window)
            return i;
    return -1;
}

QList<Tfrmchild*> ArticleArea::windows() const {
    QList<Tfrmchild*> out;
    for (int i = 0; i < m_tabs->count(); ++i)
        out << static_cast<Tfrmchild*>(m_tabs->tabData(i).value<void*>());
    return out;
}

Tfrmchild* ArticleArea::activeWindow() const { return asChild(m_mdi->activeSubWindow()); }

void ArticleArea::activate(Tfrmchild* window) {
    if (window->isMinimized())
        window->showNormal();
    m_mdi->setActiveSubWindow(window);
}

void ArticleArea::closeActiveWindow() {
    if (Tfrmchild* w = activeWindow())
        w->close();
}

void ArticleArea::tile() { arrange(&QMdiArea::tileSubWindows); }
void ArticleArea::cascade() { arrange(&QMdiArea::cascadeSubWindows); }

void ArticleArea::arrange(void (QMdiArea::*layout)()) {
    if (windows().isEmpty())
        return;
    for (Tfrmchild* w : windows())
        w->showNormal();
    (m_mdi->*layout)();
}

void ArticleArea::listWindowsIn(QMenu* menu, const QList<QAction*>& keep) {
    for (QAction* a : menu->actions())
        if (!keep.contains(a)) {
            menu->removeAction(a);
            a->deleteLater();
        }
    const QList<Tfrmchild*> all = windows();
    if (all.isEmpty())
        return;
    menu->addSeparator();
    for (Tfrmchild* w : all) {
        QAction* entry = menu->addAction(w->windowTitle());
        entry->setCheckable(true);
        entry->setChecked(w == activeWindow());
        QPointer<Tfrmchild> target(w);
        connect(entry, &QAction::triggered, this, [this, target] {
            if (target)
                activate(target);
        });
    }
}

} // namespace velmora::article
