#include "article/frmchild.h"

#include "article/article_area.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace velmora::article {

// A link of a page of the program's own that asked for a window of its own (a middle
// click, Ctrl+click): its address is handed over as a plain click's is, so whoever made
// the page opens it as it opens any of its links, and no window opens here.
class LocalLinkCatcher : public QWebEnginePage {
public:
    LocalLinkCatcher(Tfrmchild* owner, QWebEngineProfile* profile) : QWebEnginePage(profile, owner), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (isMainFrame && !m_handed) {
            m_handed = true;
            if (m_owner)
                emit m_owner->localLinkClicked(url);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<Tfrmchild> m_owner;
    bool m_handed = false;
};

// Hands a page's request for a window of its own to the article window that owns it,
// and the links of a page of the program's own to whoever made that page.
class ArticlePage : public QWebEnginePage {
public:
    ArticlePage(Tfrmchild* owner, QObject* parent) : QWebEnginePage(parent), m_owner(owner) {}

protected:
    QWebEnginePage* createWindow(WebWindowType) override {
        if (m_owner->m_showingLocalPage)
            return new LocalLinkCatcher(m_owner, profile());
        return m_owner->embdwb1NewWindow2();
    }
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (type == NavigationTypeLinkClicked && m_owner->m_showingLocalPage) {
            emit m_owner->localLinkClicked(url);
            return false;
        }
        // Back or forward (the page's menu) leaves the program's own page.
        if (isMainFrame && type == NavigationTypeBackForward)
            m_owner->m_showingLocalPage = false;
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    Tfrmchild* m_owner;
};

namespace {

bool isCtrlN(QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    return key->key() == Qt::Key_N && key->modifiers() == Qt::ControlModifier;
}

} // namespace

Tfrmchild::Tfrmchild(ArticleArea* area) : ArticleWindow(area) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("正在打开..."));
    auto* body = new QWidget;
    embdwb1 = new QWebEngineView(body);
    embdwb1->setPage(new ArticlePage(this, embdwb1));
    embdwb1->installEventFilter(this);

    auto* status = new QWidget(body);
    status->setFixedHeight(21);
    g1 = new QProgressBar(status);
    g1->setRange(0, 100);
    g1->setValue(50);
    g1->setTextVisible(false);
    g1->setFixedWidth(198);
    st1 = new QLabel(status);
    bsSkinSpeedButton1 = new QToolButton(status);
    bsSkinSpeedButton1->setFixedSize(25, 21);
    bsSkinSpeedButton1->setToolTip(QStringLiteral("全页保存"));
    bsSkinSpeedButton1->hide();
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(1, 2, 1, 2);
    statusLayout->setSpacing(2);
    statusLayout->addWidget(g1);
    statusLayout->addWidget(st1, 1);
    statusLayout->addWidget(bsSkinSpeedButton1);

    copyBar = new QFrame(body);
    copyBar->setObjectName(QStringLiteral("copyBar"));
    copyBar->setStyleSheet(QStringLiteral("#copyBar{background:#fff4ce;border-bottom:1px solid #e5c365}"));
    copyBarText = new QLabel(copyBar);
    copyBarText->setAccessibleName(QStringLiteral("保存的副本"));
    auto* closeBar = new QToolButton(copyBar);
    closeBar->setText(QStringLiteral("×"));
    closeBar->setAutoRaise(true);
    closeBar->setToolTip(QStringLiteral("关闭提示"));
    closeBar->setAccessibleName(closeBar->toolTip());
    connect(closeBar, &QToolButton::clicked, copyBar, &QWidget::hide);
    auto* barLayout = new QHBoxLayout(copyBar);
    barLayout->setContentsMargins(6, 3, 3, 3);
    barLayout->addWidget(copyBarText, 1);
    barLayout->addWidget(closeBar);
    copyBar->hide();

    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(copyBar);
    layout->addWidget(embdwb1, 1);
    layout->addWidget(status);
    setWidget(body);
    body->setFocusProxy(embdwb1);
    resize(735, 486);

    QWebEnginePage* page = embdwb1->page();
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        m_notShown = false;
        watchFocusProxy();
    });
    connect(page, &QWebEnginePage::loadProgress, this, [this](int p) { embdwb1ProgressChange(p, 100); });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok)
            emit loadFailed();
        embdwb1ProgressChange(-1, 100);
        watchFocusProxy();
        embdwb1DocumentComplete();
    });
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        const bool failed = info.status() == QWebEngineLoadingInfo::LoadFailedStatus ||
                            (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                             info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                             (info.errorCode() == 404 || info.errorCode() == 410));
        // A navigation the user stopped is no failure of the page.
        if (failed && info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain)
            return;
        if (failed && !m_showingCopy)
            pageFailed(info.url());
        else if (!failed && info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            m_pageShown = true;
    });
    connect(page, &QWebEnginePage::linkHovered, this, &Tfrmchild::embdwb1StatusTextChange);
    connect(page, &QWebEnginePage::windowCloseRequested, this, &Tfrmchild::embdwb1CloseQuery);
    // What the engine would save rather than show (an archive, a program) is no
    // document of this window; nothing is downloaded.
    connect(page->profile(), &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* download) {
        if (download->page() != embdwb1->page())
            return;
        download->cancel();
        documentNotShown();
    });
    FormCreate();
}

Tfrmchild::~Tfrmchild() = default;

void Tfrmchild::FormCreate() {
    joinArea();
    showMaximized();
}

void Tfrmchild::showCopy(const KeptPage& copy, bool pageFailed) {
    m_showingCopy = true;
    m_showingLocalPage = false;
    const QString day = copy.keptAt.left(10);
    copyBarText->setText(pageFailed ? QStringLiteral("原网页无法打开，显示 %1 保存的副本").arg(day)
                                    : QStringLiteral("显示 %1 保存的副本").arg(day));
    copyBar->show();
    embdwb1->setHtml(KeptPageHtml(copy), QUrl(copy.address));
}

void Tfrmchild::pageFailed(const QUrl& failed) {
    // The page may have been left by a link; else the address as stored is what a copy
    // is found by.
    std::optional<KeptPage> copy = findCopy(failed.toString());
    if (!copy && !m_pageShown)
        copy = findCopy(m_address);
    if (copy)
        showCopy(*copy, true);
}

void Tfrmchild::navigate(const QString& address) {
    m_showingCopy = false;
    m_pageShown = false;
    m_showingLocalPage = false;
    copyBar->hide();
    // As an address bar reads it: an existing file is opened as a file, anything
    // else as a web address ("NONAME1" becomes http://noname1/ and fails there).
    const QFileInfo file(address);
    if (!address.isEmpty() && file.exists()) {
        m_address = QUrl::fromLocalFile(file.absoluteFilePath()).toString();
        embdwb1->setUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
    } else {
        // The link as stored is what a copy is found by.
        m_address = address;
        embdwb1->setUrl(QUrl::fromUserInput(address));
    }
}

void Tfrmchild::showLocalPage(const QString& html, const QUrl& base) {
    m_showingLocalPage = true;
    embdwb1->setHtml(html, base);
}

void Tfrmchild::embdwb1DocumentComplete() {
    // The caption is the top-level document's own title: a page without one gives
    // an empty caption (the view's title would fall back to the address).
    QPointer<Tfrmchild> self(this);
    embdwb1->page()->runJavaScript(QStringLiteral("[document.title, document.contentType]"),
                                   [self](const QVariant& result) {
                                       // A page that goes away answers its pending scripts with nothing.
                                       if (!self || !result.isValid() || self->m_notShown)
                                           return;
                                       const QVariantList parts = result.toList();
                                       const QString type = parts.value(1).toString();
                                       if (!IsShownAsDocument(type)) {
                                           self->documentNotShown();
                                           return;
                                       }
                                       QString caption = parts.value(0).toString();
                                       // Text and pictures are wrapped in a document of the engine's own, with
                                       // no title of its own: the file's name says what is shown.
                                       if (caption.isEmpty() && !IsMarkup(type))
                                           caption = self->embdwb1->url().fileName();
                                       self->setWindowTitle(caption);
                                       emit self->captionChanged(self->windowTitle());
                                   });
}

void Tfrmchild::documentNotShown() {
    m_notShown = true;
    setWindowTitle(embdwb1->url().fileName());
    emit captionChanged(windowTitle());
    emit errorRaised(QStringLiteral("It's not html document"));
}

bool IsMarkup(const QString& contentType) {
    return contentType == QLatin1String("text/html") || contentType == QLatin1String("application/xhtml+xml");
}

bool IsShownAsDocument(const QString& contentType) {
    return IsMarkup(contentType) || contentType.startsWith(QLatin1String("text/")) ||
           contentType.startsWith(QLatin1String("image/")) || contentType == QLatin1String("application/xml") ||
           contentType == QLatin1String("application/json");
}

void Tfrmchild::embdwb1ProgressChange(int progress, int progressMax) {
    g1->setMaximum(std::max(0, progressMax));
    g1->setValue(std::clamp(progress, g1->minimum(), g1->maximum()));
    g1->setVisible(g1->value() != 0);
}

void Tfrmchild::embdwb1StatusTextChange(const QString&) {
    // Status texts of the page are not shown: st1 stays empty.
}

QWebEnginePage* Tfrmchild::embdwb1NewWindow2() {
    // A page may ask for a window while its own is closing: the area is gone by
    // then, and the request is refused.
    if (!m_area)
        return nullptr;
    auto* window = qobject_cast<Tfrmchild*>(m_area->createWindow());
    if (!window)
        return nullptr;
    window->show();
    return window->embdwb1->page();
}

void Tfrmchild::embdwb1CloseQuery() { close(); }

void Tfrmchild::closeEvent(QCloseEvent* event) {
    QMdiSubWindow::closeEvent(event);
    if (event->isAccepted())
        leaveArea();
}

void Tfrmchild::watchFocusProxy() {
    QWidget* proxy = embdwb1->focusProxy();
    if (proxy && proxy != m_watchedProxy) {
        proxy->installEventFilter(this);
        m_watchedProxy = proxy;
    }
}

bool Tfrmchild::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+N inside the page opens nothing, neither a browser window nor ours. The
    // window is an event filter of other objects too (as any sub-window is), so
    // only the browser's own widgets are meant here.
    const bool insidePage = watched == embdwb1 || (m_watchedProxy && watched == m_watchedProxy.data());
    if (insidePage && isCtrlN(event)) {
        event->accept();
        return true;
    }
    if (watched == embdwb1 && event->type() == QEvent::ChildAdded)
        watchFocusProxy();
    return QMdiSubWindow::eventFilter(watched, event);
}

} // namespace velmora::article

extern "C" Q_DECL_EXPORT void velmora_start_browser_engine() { QWebEngineProfile::defaultProfile(); }

extern "C" Q_DECL_EXPORT velmora::article::ArticleWindow*
velmora_new_article_window(velmora::article::ArticleArea* area) {
    return new velmora::article::Tfrmchild(area);
}
