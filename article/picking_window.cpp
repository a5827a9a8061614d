/*
 * Implements the page picker in the article module: a window with step buttons, a hint line and a
 * browser view whose page runs a picking script from resources. The script reports through console
 * messages with a fixed prefix; the page hands the rest to onReport, which parses it as JSON and
 * either closes, shows an error, sends the step again once the script is ready, or records a pick.
 * A pick stores the field for its step, clears the fields when the items expression changes,
 * rewrites the hint and emits picked. open() must allow its load, as the page refuses other
 * main-frame navigations.
 */
#include "article/page_picker.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace velmora::article {
namespace {

// Only console messages starting with this are the script's reports; anything else the page logs
// is ignored.
const QLatin1String kPickPrefix("velmora-pick:");

QString resourceText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The step's name as the script takes it in setStep and sends it back in 'step'; Date falls out of
// the switch to the shared return.
const char* stepName(PickStep step) {
    switch (step) {
    case PickStep::Title: return "title";
    case PickStep::Link: return "link";
    case PickStep::Date: break;
    }
    return "date";
}

QString stepLabel(PickStep step) {
    switch (step) {
    case PickStep::Title: return QStringLiteral("标题");
    case PickStep::Link: return QStringLiteral("链接");
    case PickStep::Date: break;
    }
    return QStringLiteral("日期");
}

// The page being picked from: it goes nowhere after the listing itself has loaded
// (a click that slipped past the picking script, a refresh tag, a form), opens no
// window, and hands the picking script's reports to the window.
class PickingPage : public QWebEnginePage {
public:
    PickingPage(std::function<void(const QString&)> onReport, QObject* parent)
        : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent), m_onReport(std::move(onReport)) {}

    void allowNextLoad() { m_allowLoad = true; }

protected:
    // Sub-frames and redirects always pass; any other main-frame navigation passes only if
    // allowNextLoad was called since the last one, and uses that permission up, so a refresh tag,
    // form or stray link stops.
    bool acceptNavigationRequest(const QUrl&, NavigationType type, bool isMainFrame) override {
        // A server's redirect belongs to the load it answers (http to https, say).
        if (!isMainFrame || type == NavigationTypeRedirect)
            return true;
        const bool allowed = m_allowLoad;
        m_allowLoad = false;
        return allowed;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override {
        if (message.startsWith(kPickPrefix))
            m_onReport(message.mid(kPickPrefix.size()));
    }

private:
    std::function<void(const QString&)> m_onReport;
    bool m_allowLoad = false;
};

class PickingWindow : public PagePicker {
public:
    explicit PickingWindow(QWidget* parent) : PagePicker(parent) {
        // Qt::Window makes it top-level even with a parent; WA_DeleteOnClose frees it when closed.
        setWindowFlag(Qt::Window);
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("frmpick"));
        setWindowTitle(QStringLiteral("在页面中选取"));
        resize(1000, 720);

        m_hint = new QLabel(this);
        m_hint->setObjectName(QStringLiteral("hint"));
        m_hint->setTextFormat(Qt::PlainText);
        m_hint->setWordWrap(true);
        auto* steps = new QButtonGroup(this);
        auto* bar = new QHBoxLayout;
        bar->addWidget(new QLabel(QStringLiteral("选取："), this));
        for (PickStep step : {PickStep::Title, PickStep::Link, PickStep::Date}) {
            auto* button = new QToolButton(this);
            button->setText(stepLabel(step));
            button->setCheckable(true);
            // The button's id is the step's value, so idClicked maps straight back to a PickStep,
            // and m_stepButtons is indexed the same way.
            steps->addButton(button, static_cast<int>(step));
            bar->addWidget(button);
            m_stepButtons[static_cast<int>(step)] = button;
        }
        connect(steps, &QButtonGroup::idClicked, this, [this](int id) { setStep(static_cast<PickStep>(id)); });
        bar->addWidget(m_hint, 1);
        auto* done = new QPushButton(QStringLiteral("完成"), this);
        done->setToolTip(QStringLiteral("结束选取（Esc）"));
        connect(done, &QPushButton::clicked, this, &QWidget::close);
        bar->addWidget(done);

        view = new QWebEngineView(this);
        auto* page = new PickingPage([this](const QString& json) { onReport(json); }, view);
        m_page = page;
        QWebEngineSettings* settings = page->settings();
        // This turns off the page's own scripts in the main world; the picking script still runs
        // because it is injected into the application world.
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        QWebEngineScript script;
        script.setName(QStringLiteral("velmora-pick"));
        script.setSourceCode(resourceText(QStringLiteral(":/velmora/pick_on_page.js")));
        // runJavaScript in setStep must name this same world to reach window.velmoraPick.
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setRunsOnSubFrames(false);
        page->scripts().insert(script);
        view->setPage(page);
        connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (!ok)
                m_hint->setText(QStringLiteral("无法打开这个页面，请检查列表地址"));
        });

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addLayout(bar);
        layout->addWidget(view, 1);

        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WindowShortcut);
        connect(escape, &QShortcut::activated, this, &QWidget::close);
        showStep(PickStep::Title);
    }

    void open(const QUrl& address) override {
        // The items expression is forgotten, so the first pick on the new page that carries one
        // clears the fields kept from before.
        showStep(PickStep::Title);
        m_itemPath.clear();
        m_hint->setText(QStringLiteral("正在打开 %1 ...").arg(address.toDisplayString()));
        // Permits exactly this one main-frame load; the page refuses the next.
        static_cast<PickingPage*>(m_page)->allowNextLoad();
        m_page->load(address);
        show();
        raise();
        activateWindow();
    }

    // Updates buttons and hint, then tells the script; before the script has set itself up
    // window.velmoraPick is missing and the call does nothing, which is why a ready report sends
    // the step again.
    void setStep(PickStep step) override {
        showStep(step);
        m_page->runJavaScript(
            QStringLiteral("window.velmoraPick && window.velmoraPick.setStep('%1')").arg(QLatin1String(stepName(step))),
            QWebEngineScript::ApplicationWorld);
    }

    QWebEngineView* view;

protected:
    void closeEvent(QCloseEvent* event) override {
        // left() goes out only once, however many close events arrive.
        if (!m_left) {
            m_left = true;
            emit left();
        }
        event->accept();
    }

private:
    // Only changes the window: checks the step's button (the group is exclusive by default, so the
    // others uncheck) and sets the hint; the script is not told.
    void showStep(PickStep step) {
        m_step = step;
        m_stepButtons[static_cast<int>(step)]->setChecked(true);
        switch (step) {
        case PickStep::Title: m_hint->setText(QStringLiteral("点击一条新闻的标题")); break;
        case PickStep::Link: m_hint->setText(QStringLiteral("点击这条新闻的链接")); break;
        case PickStep::Date: m_hint->setText(QStringLiteral("点击这条新闻的日期")); break;
        }
    }

    void onReport(const QString& json) {
        const QJsonObject report = QJsonDocument::fromJson(json.toUtf8()).object();
        // Reports are tried in order: leave, error, ready, then a pick. JSON that does not parse
        // gives an empty object, which falls through as a Date pick with empty paths.
        if (report.value(QStringLiteral("leave")).toBool()) {
            close();
            return;
        }
        if (report.contains(QStringLiteral("error"))) {
            m_hint->setText(report.value(QStringLiteral("error")).toString());
            return;
        }
        // The current step may have been chosen before the script was ready, so it is sent now.
        if (report.value(QStringLiteral("ready")).toBool()) {
            showStep(m_step);
            setStep(m_step);
            return;
        }
        const QString stepText = report.value(QStringLiteral("step")).toString();
        PickedPaths paths;
        paths.step = stepText == QLatin1String("title")  ? PickStep::Title
                     : stepText == QLatin1String("link") ? PickStep::Link
                                                         : PickStep::Date;
        paths.itemPath = report.value(QStringLiteral("item")).toString();
        paths.fieldPath = report.value(QStringLiteral("path")).toString();
        paths.matches = report.value(QStringLiteral("matches")).toInt();
        // The script moves on by itself (a title that is a link gives the link too).
        if (paths.step == PickStep::Title)
            showStep(PickStep::Link);
        else if (paths.step == PickStep::Link)
            showStep(PickStep::Date);
        // Fields picked under another items expression no longer apply, so all three are cleared
        // before this one is stored.
        if (paths.itemPath != m_itemPath) {
            m_itemPath = paths.itemPath;
            for (QString& field : m_fields)
                field.clear();
        }
        m_fields[static_cast<int>(paths.step)] = paths.fieldPath;
        QStringList said;
        for (PickStep step : {PickStep::Title, PickStep::Link, PickStep::Date})
            if (!m_fields[static_cast<int>(step)].isEmpty())
                said << stepLabel(step) + QStringLiteral("：") + m_fields[static_cast<int>(step)];
        // After a Title or Link pick showStep has just moved the hint to the next step, so its
        // text is that step's instruction.
        const QString next = paths.step == PickStep::Date ? QStringLiteral("选好了就点“完成”（Esc），点别处可重选")
                                                          : QStringLiteral("下一步：") + m_hint->text();
        m_hint->setText(QStringLiteral("%1（%2 个条目中有）  %3")
                            .arg(said.join(QStringLiteral("  ")))
                            .arg(paths.matches)
                            .arg(next));
        emit picked(paths);
    }

    QWebEnginePage* m_page;
    QLabel* m_hint;
    QToolButton* m_stepButtons[3] = {};
    PickStep m_step = PickStep::Title;
    bool m_left = false;
    /// What was picked under the items picked last, by step.
    QString m_itemPath;
    QString m_fields[3];
};

} // namespace
} // namespace velmora::article

// Exported under the name kPagePickerMakerName gives, which LoadPagePickers resolves.
extern "C" Q_DECL_EXPORT velmora::article::PagePicker* velmora_new_page_picker(QWidget* parent) {
    return new velmora::article::PickingWindow(parent);
}
