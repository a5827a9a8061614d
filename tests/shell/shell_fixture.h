#pragma once

#include "article/article_area.h"
#include "daylist/day_grid.h"
#include "daylist/day_list_panel.h"
#include "daylist/news_calendar.h"
#include "gather/fetch_worker.h"
#include "gather/gatherer.h"
#include "shell/dialogs.h"
#include "shell/frmmain.h"
#include "store/database.h"
#include "support/event_wait.h"
#include "support/http_server.h"
#include "support/news_fixture.h"

#include <QCalendarWidget>
#include <QLabel>
#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::test {

/// Message boxes that only record what they were asked.
class RecordingDialogs : public shell::Dialogs {
public:
    void message(const QString& text) override { messages << text; }
    bool confirm(const QString& text) override {
        questions << text;
        return answer;
    }
    bool confirmWith(const QString& text, const QString&, const QString&) override {
        questions << text;
        return answer;
    }
    void error(const QString& text) override { errors << text; }
    QString openFile(QWidget*) override {
        ++openDialogs;
        return fileToOpen;
    }
    QStringList messages, questions, errors;
    bool answer = true;
    QString fileToOpen;
    int openDialogs = 0;
};

/// A main window on temporary database files, today fixed at 2 May 2009, its
/// maker's site and sources served from 127.0.0.1.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeNewsFile(dir.file("nd.cfg"));
        makeCatalogueFile(dir.file("cd.cfg"));
        nd.setFileName(dir.file("nd.cfg"));
        nd.open();
        cd.setFileName(dir.file("cd.cfg"));
        cd.open();
        server.route("/soft/velmora/index.asp",
                     {200, "<html><head><title>Home</title></head></html>", "Content-Type: text/html\r\n"});
    }
    void TearDown() override {
        if (window) {
            window->close();
            window.reset();
        }
    }
    shell::Tfrmmain& make(bool show = true) {
        shell::ShellOptions o;
        o.dataDir = QString::fromStdString(dir.path().string());
        o.today = [this] { return today; };
        o.siteRoot = QString::fromStdString(siteRoot.empty() ? server.base() : siteRoot);
        o.gather.limits = {2, 2};
        o.gather.linkPrefixes["admin5"] = "http://a5/";
        o.updateCheckDelaySeconds = -1;
        o.notificationBus = notificationBus;
        o.dialogs = answeringDialogs ? answeringDialogs : &dialogs;
        window = std::make_unique<shell::Tfrmmain>(o);
        if (show) {
            window->show();
            EXPECT_TRUE(waitFor([&] { return window->articles->windows().size() == 1; })) << "the start page";
        }
        EXPECT_TRUE(settled());
        return *window;
    }
    bool runEnds() {
        return waitFor([&] { return !window->gatherer()->isRunning(); });
    }
    /// Waits until the list, the calendar's marks and the tray's counts asked for are shown (they are
    /// read on workers).
    bool settled() const {
        return waitFor([&] {
            return !window->dayList()->isFilling() && !window->calendar->isReading() && !window->readingToday();
        });
    }
    /// The titles listed, once the rows asked for are in the grid.
    QStringList titles() const {
        EXPECT_TRUE(settled());
        QStringList out;
        for (int r = 0; r < window->NextGrid1->model()->rowCount(); ++r)
            out << window->NextGrid1->model()->cellText(daylist::ColTitle, r);
        return out;
    }

    TempDir dir;
    store::Database nd;
    store::Database cd;
    HttpServer server;
    RecordingDialogs dialogs;
    /// Dialogs that answer in their own way, in place of dialogs.
    shell::Dialogs* answeringDialogs = nullptr;
    QDate today{2009, 5, 2};
    /// Where notifications go; by default no bus at all, so none reaches the desktop
    /// of whoever runs the tests.
    /// The maker's site; "" for the test's server.
    std::string siteRoot;
    QString notificationBus = QStringLiteral("unix:path=/nonexistent/velmora-test-bus");
    std::unique_ptr<shell::Tfrmmain> window;
};

} // namespace velmora::test
