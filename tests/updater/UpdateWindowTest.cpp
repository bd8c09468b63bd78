/*
 * Checks the update window by itself, with a scripted prompt and a function that tells it whether
 * an update is going on. Calls from another thread wait in the event queue until the window's own
 * thread handles them. Closing is refused with a prompt for as long as the function answers true.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <thread>

#include "support/TestSupport.h"
#include "updater/CTarvoUpdateDlg.h"

namespace nuv::test {
namespace {

TEST(CTarvoUpdateDlg, StartsEmptyWithItsCaption) {
    ScriptedPrompt prompt;
    CTarvoUpdateDlg dialog(prompt, [] { return false; });
    EXPECT_EQ(dialog.windowTitle(), "누브존 Update");
    for (int id : {1001, 1002, 1003}) EXPECT_EQ(dialog.Text(id), QString()) << id;
    for (int id : {1000, 1004}) EXPECT_EQ(dialog.Position(id), 0) << id;
}

TEST(CTarvoUpdateDlg, CallsFromTheUpdateThreadArriveInOrderOnTheWindowsThread) {
    ScriptedPrompt prompt;
    CTarvoUpdateDlg dialog(prompt, [] { return false; });
    std::thread worker([&] {
        dialog.SetText(1002, "first");
        dialog.SetPosition(1000, 33);
        dialog.SetText(1002, "second");
        dialog.SetPosition(1000, 66);
    });
    // All four calls are queued by now but none is handled, since this thread has not run its
    // events. processEvents then delivers them in order, so the later values win.
    worker.join();
    EXPECT_EQ(dialog.Text(1002), QString());  // nothing touched the widgets from the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.Text(1002), "second");
    EXPECT_EQ(dialog.Position(1000), 66);
}

TEST(CTarvoUpdateDlg, RefusesToCloseWhileUpdating) {
    ScriptedPrompt prompt;
    std::atomic<bool> updating{true};
    CTarvoUpdateDlg dialog(prompt, [&] { return updating.load(); });
    dialog.show();

    // Escape and the close box are separate ways to close, and each must raise its own prompt.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();  // the close box
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompt.shown.size(), 2u);
    for (const PromptRequest& shown : prompt.shown) {
        EXPECT_EQ(shown.text, "업데이트 도중에는 종료할 수 없습니다.");
        EXPECT_EQ(shown.buttons, PromptButtons::Ok);
    }

    // The function is asked anew at each attempt, so the same window now closes without a third
    // prompt.
    updating = false;
    dialog.OnCancel();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(prompt.shown.size(), 2u);
}

}  // namespace
}  // namespace nuv::test
