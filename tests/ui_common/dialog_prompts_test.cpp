/*
 * Checks the ui DialogPrompts in two ways. Its progress dialog scales 64-bit byte counts, and the
 * cancel callback runs only while that dialog is shown. Its message and question boxes show names
 * as plain text.
 */
#include "support/event_wait.h"
#include "ui_common/dialog_prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;

TEST(DialogPrompts, TheProgressDialogsCancelButtonStopsTheWorkUntilItCloses) {
    QWidget window;
    ui::DialogPrompts prompts(&window);
    int cancels = 0;
    prompts.progressBegin("正在下载", [&] { ++cancels; });
    QProgressDialog* dialog = prompts.progressDialog();
    ASSERT_NE(dialog, nullptr);
    // 3 MiB of 6 GiB rounds down to 0. 3 GiB of 6 GiB must land at half the maximum, which needs
    // totals past 2 GiB to scale.
    prompts.progressUpdate(3 * 1024 * 1024, qint64(6) * 1024 * 1024 * 1024);
    EXPECT_EQ(dialog->value(), 0) << "sizes past 2 GiB still scale";
    prompts.progressUpdate(qint64(3) * 1024 * 1024 * 1024, qint64(6) * 1024 * 1024 * 1024);
    EXPECT_EQ(dialog->value(), dialog->maximum() / 2);
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_EQ(cancels, 1);

    prompts.progressEnd();
    EXPECT_EQ(prompts.progressDialog(), nullptr);
    // The condition never holds, so waitFor runs its full 50 ms before the second dialog opens.
    test::waitFor([] { return false; }, 50);
    prompts.progressBegin("again", [&] { cancels += 10; });
    prompts.progressEnd();
    EXPECT_EQ(cancels, 1) << "no cancel once the display is closed";
}

TEST(DialogPrompts, NamesFromTheNetworkAreShownAsPlainText) {
    const QString name = "<img src=x><b>velmora-1.3.tar.gz</b>";
    const std::pair<const char*, std::function<void(ui::DialogPrompts&)>> boxes[] = {
        {"message", [&](ui::DialogPrompts& p) { p.message("升级服务器上找不到升级文件“" + name + "”"); }},
        {"question", [&](ui::DialogPrompts& p) { p.confirmWith("“" + name + "”", "是", "否"); }},
    };
    for (const auto& [what, show] : boxes) {
        QWidget window;
        ui::DialogPrompts prompts(&window);
        Qt::TextFormat format = Qt::RichText;
        QString shown;
        // The box is modal and blocks inside show(), so the check runs from a zero-delay timer in
        // that box's event loop. It reads the format and text, then closes the box.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            format = box->textFormat();
            shown = box->text();
            box->done(0);
        });
        show(prompts);
        EXPECT_EQ(format, Qt::PlainText) << what;
        EXPECT_TRUE(shown.contains(name)) << what;
    }
}
