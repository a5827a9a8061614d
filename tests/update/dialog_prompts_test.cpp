/*
 * Runs the same checks against update::DialogPrompts. Byte totals past 2 GiB scale into the
 * progress range, and the cancel callback fires once from the button but never after progressEnd.
 */
#include "support/event_wait.h"
#include "update/dialog_prompts.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace velmora;

TEST(DialogPrompts, TheProgressDialogsCancelButtonStopsTheDownloadUntilItCloses) {
    QWidget window;
    update::DialogPrompts prompts(&window);
    int cancels = 0;
    prompts.progressBegin("正在下载", [&] { ++cancels; });
    QProgressDialog* dialog = prompts.progressDialog();
    ASSERT_NE(dialog, nullptr);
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
    // The condition never holds, so waitFor waits its full 50 ms before the dialog opens again.
    test::waitFor([] { return false; }, 50);
    prompts.progressBegin("again", [&] { cancels += 10; });
    prompts.progressEnd();
    EXPECT_EQ(cancels, 1) << "no cancel once the display is closed";
}
