#pragma once

#include "article/article_window.h"

#include <QPointer>

class QLabel;
class QProgressBar;
class QToolButton;
class QWebEngineView;
class QWebEnginePage;
class QUrl;

namespace velmora::article {

class ArticleArea;

/// An article window: one browser above a thin status bar with a progress gauge.
/// It frees itself when closed, takes its document's title as its caption and
/// turns the page's requests for new windows into new article windows.
class Tfrmchild : public ArticleWindow {
    Q_OBJECT
public:
    explicit Tfrmchild(ArticleArea* area);
    ~Tfrmchild() override;

    /// Loads an address as a browser's address bar reads it.
    void navigate(const QString& address) override;
    void showCopy(const KeptPage& copy, bool pageFailed) override;
    void showLocalPage(const QString& html, const QUrl& base) override;
    bool showsLocalPage() const override { return m_showingLocalPage; }

    QWebEngineView* embdwb1;
    QToolButton* bsSkinSpeedButton1;
    QProgressBar* g1;
    QLabel* st1;
    /// The bar over the page while a kept copy is shown, and its text.
    QWidget* copyBar;
    QLabel* copyBarText;

    // The browser's events.
    void embdwb1DocumentComplete();
    void embdwb1ProgressChange(int progress, int progressMax);
    void embdwb1StatusTextChange(const QString& text);
    /// Makes the window that receives a page's new window; returns its page.
    QWebEnginePage* embdwb1NewWindow2();
    void embdwb1CloseQuery();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The page is nothing the engine shows as a document: says so, captioned
    /// with the file's name.
    void documentNotShown();
    void FormCreate();
    void watchFocusProxy();
    /// The page could not be opened: its kept copy, if there is one, is shown instead.
    void pageFailed(const QUrl& failed);

    QPointer<QWidget> m_watchedProxy;
    /// The address asked for last, and whether a copy stands in for it.
    QString m_address;
    bool m_showingCopy = false;
    /// A page of this window has opened since the address was asked for: a later
    /// failure is a link's, which the address's copy does not stand in for.
    bool m_pageShown = false;
    /// What the last navigation brought was not shown: the blank page left behind
    /// completes with no title, and the caption keeps the file's name.
    bool m_notShown = false;
    /// A page of the program's own is shown: its links are reported, not followed.
    bool m_showingLocalPage = false;

    friend class ArticlePage;
};

/// True for a content type of HTML or XHTML.
bool IsMarkup(const QString& contentType);
/// True for what the engine shows as a document: markup, any text, a picture.
bool IsShownAsDocument(const QString& contentType);

} // namespace velmora::article
