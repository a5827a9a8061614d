#include "article/page_reader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <csignal>
#include <sys/resource.h>

namespace velmora::article {
namespace {

QString resourceText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

qint64 peakMemoryKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Reads pages in an off-screen browser page of a profile of its own (kept in
// memory only), so the pages share no process, cookies or cache with the article
// windows. The page's own scripts do not run: the article parser runs in a world
// of its own, which needs none of them, and no page can then hold the reader up
// with a script that never ends.
class ReadabilityReader : public PageReader {
public:
    ReadabilityReader(const ReaderSettings& settings, QObject* parent) : PageReader(parent), m_settings(settings) {
        m_script = resourceText(QStringLiteral(":/velmora/readability.js")) + QStringLiteral("\n") +
                   resourceText(QStringLiteral(":/velmora/extract_article.js"));
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { extract(true); });
    }
    ~ReadabilityReader() override { release(); }

    void read(const QUrl& address) override {
        if (m_busy) {
            emit finished({QStringLiteral("正在读取另一个网页"), address});
            return;
        }
        m_busy = true;
        m_started = false;
        m_extracting = false;
        m_failure.clear();
        if (!m_page)
            makePage();
        m_page->load(address);
        m_timer.start(m_settings.pageTimeoutMs);
    }

    void release() override {
        m_timer.stop();
        if (!m_page)
            return;
        delete m_page;
        delete m_profile;
        m_page = nullptr;
        m_profile = nullptr;
        m_pid = 0;
    }

private:
    void makePage() {
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_page = new QWebEnginePage(m_profile, this);
        QWebEngineSettings* s = m_page->settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadImages, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        m_page->setAudioMuted(true);
        connect(m_page, &QWebEnginePage::renderProcessPidChanged, this, [this] { notePid(); });
        // The load's end is taken from the loading information alone: it carries the
        // HTTP status, and loadFinished may come before it.
        connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            // The page process may start without a word of its own: it is looked for here too.
            notePid();
            if (!m_busy || m_extracting)
                return;
            if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                m_started = true;
                return;
            }
            // The end of a load from before this read.
            if (!m_started)
                return;
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400)
                m_failure = QStringLiteral("网页返回 HTTP %1").arg(info.errorCode());
            else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                m_failure = QStringLiteral("网页无法打开：%1").arg(info.errorString());
            if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                extract(false);
        });
    }

    // Reading is background work: the page process yields to everything else.
    void notePid() {
        const qint64 pid = m_page ? m_page->renderProcessPid() : 0;
        if (pid <= 0 || pid == m_pid)
            return;
        m_pid = pid;
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 10);
    }

    void extract(bool timedOut) {
        if (!m_busy || m_extracting)
            return;
        if (!m_failure.isEmpty()) {
            finish({m_failure});
            return;
        }
        m_extracting = true;
        if (timedOut)
            m_page->triggerAction(QWebEnginePage::Stop);
        // The parser gets as long again; a page process that does not answer by then is
        // ended with the page.
        m_timer.start(m_settings.pageTimeoutMs);
        disconnect(&m_timer, nullptr, this, nullptr);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            restoreTimer();
            notePid();
            const qint64 pid = m_pid;
            release();
            if (pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            finish({QStringLiteral("读取网页超时")});
        });
        QPointer<ReadabilityReader> self(this);
        m_page->runJavaScript(m_script, QWebEngineScript::ApplicationWorld, [self](const QVariant& answer) {
            if (!self || !self->m_busy)
                return;
            self->restoreTimer();
            self->answered(answer);
        });
    }

    void answered(const QVariant& answer) {
        ReadPage page;
        page.address = m_page ? m_page->url() : QUrl();
        const QJsonObject json = QJsonDocument::fromJson(answer.toString().toUtf8()).object();
        if (!answer.isValid() || json.isEmpty())
            page.error = QStringLiteral("无法读取网页的正文");
        else if (json.contains(QLatin1String("error")))
            page.error = json.value(QLatin1String("error")).toString();
        page.title = json.value(QLatin1String("title")).toString();
        page.byline = json.value(QLatin1String("byline")).toString();
        page.text = json.value(QLatin1String("text")).toString();
        page.html = json.value(QLatin1String("html")).toString();
        finish(std::move(page));
    }

    void restoreTimer() {
        m_timer.stop();
        disconnect(&m_timer, nullptr, this, nullptr);
        connect(&m_timer, &QTimer::timeout, this, [this] { extract(true); });
    }

    void finish(ReadPage page) {
        m_timer.stop();
        m_busy = false;
        m_extracting = false;
        notePid();
        page.peakMemoryKiB = peakMemoryKiB(m_pid);
        emit finished(page);
    }

    ReaderSettings m_settings;
    QString m_script;
    QTimer m_timer;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    QString m_failure;
    qint64 m_pid = 0;
    bool m_busy = false;
    bool m_started = false;
    bool m_extracting = false;
};

} // namespace
} // namespace velmora::article

extern "C" Q_DECL_EXPORT velmora::article::PageReader*
velmora_new_page_reader(const velmora::article::ReaderSettings& settings, QObject* parent) {
    return new velmora::article::ReadabilityReader(settings, parent);
}
