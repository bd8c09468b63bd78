/*
 * Calls the main window's timer, tray and command handlers directly and checks what comes out: an
 * ordered trace of platform calls, the view's texts, the prompts and the day's log. A test starts
 * a client, sets the connection state through c.link and usually clears the trace just before the
 * action it checks, so start-up calls don't mix in. Comparing the whole trace pins the order of
 * the calls and also shows that no other traced call was made.
 */
#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "platform/TextCodec.h"

namespace nuv::test {
namespace {

using MainWindowCommands = ClientFixture;

TEST_F(MainWindowCommands, UsageClockWrapsHoursAtADayAndFeedsTheTrayTip) {
    CTarvoClientDlg& c = Start();
    c.link.MarkConnected();
    c.ips.SetCurrentIp("10.1.2.3");
    // 25 h 3 min 4 s ago: the hours wrap at 24, so 25 becomes 01 and the clock shows 01:03:04.
    c.link.StartUsageClock(clock.NowUtcSeconds() - (25 * 3600 + 3 * 60 + 4));
    trace.clear();
    c.OnTimer(ids::kUsageClockTimer);
    EXPECT_EQ(view.texts.value(ids::kUsageTimeText), "01:03:04");
    EXPECT_EQ(trace, Trace{"tray.modify 201 누브존\n현재IP : 10.1.2.3\n사용시간 : 01:03:04"});

    auto* tunnel = dynamic_cast<RecordingTunnel*>(c.link.Tunnel.get());
    ASSERT_NE(tunnel, nullptr);
    // With statistics present the tip gains a fourth line; with none, as above, it ends after the
    // usage time.
    tunnel->statistics = "보냄 : 0 bytes";
    trace.clear();
    clock.Advance(1);
    c.OnTimer(ids::kUsageClockTimer);
    EXPECT_EQ(trace, Trace{"tray.modify 201 누브존\n현재IP : 10.1.2.3\n사용시간 : 01:03:05\n보냄 : 0 bytes"});
}

TEST_F(MainWindowCommands, TrayTipIsCutAt127Characters) {
    CTarvoClientDlg& c = Start();
    c.ModifyTray(ids::kConnectedIcon, QString(200, u'x'));
    // The trace still holds the start-up calls here, so only its last entry is compared.
    EXPECT_EQ(trace.last(), "tray.modify 201 " + QString(127, u'x'));
}

TEST_F(MainWindowCommands, TrayMenuOffersSwitchAndLogoutOnlyWhileConnected) {
    CTarvoClientDlg& c = Start();
    trace.clear();
    c.OnTrayNotify(ids::kTrayRightButtonDown);
    c.link.MarkConnected();
    c.OnTrayNotify(ids::kTrayRightButtonDown);
    c.OnTrayNotify(1234);  // any other notification does nothing
    EXPECT_EQ(trace, (Trace{"window.foreground", "tray.menu exit-only", "window.foreground",
                            "tray.menu all"}));
}

TEST_F(MainWindowCommands, DoubleClickShowsTheMainWindowOrTheLoginWindow) {
    CTarvoClientDlg& c = Start();
    trace.clear();
    c.OnTrayNotify(ids::kTrayDoubleClick);  // no tunnel, no login window: nothing
    loginWindows.shown = true;
    c.OnTrayNotify(ids::kTrayDoubleClick);
    // The login window is still marked as shown, so this step also checks that a connected tunnel
    // takes precedence over it.
    c.link.MarkConnected();
    c.OnTrayNotify(ids::kTrayDoubleClick);
    EXPECT_EQ(trace, (Trace{"login.restore", "window.show"}));
}

TEST_F(MainWindowCommands, NoToTheExitQuestionChangesNothing) {
    CTarvoClientDlg& c = Start();
    c.link.MarkConnected();
    trace.clear();
    prompt.Answer(PromptAnswer::No);
    c.OnCommand(ids::kTrayExitCommand);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "누브존 서비스 프로그램을 종료합니다.");
    EXPECT_EQ(prompt.shown[0].caption, "안내메세지");
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::YesNo);
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_TRUE(c.link.TunnelConnected);
    EXPECT_FALSE(c.link.LoggingOut);
}

TEST_F(MainWindowCommands, ExitWhileConnectedLogsOutThenEndsTheProgram) {
    CTarvoClientDlg& c = Start();
    c.link.MarkConnected();
    loginWindows.shown = true;
    trace.clear();
    c.OnCommand(ids::kTrayExitCommand);
    // The timers stop before the tunnel goes down, and the last four calls are the same exit
    // sequence as without a tunnel.
    EXPECT_EQ(trace, (Trace{"timer.stop 1027", "timer.stop 1030", "timer.stop 1034",
                            "tunnel.disconnect", "login.close", "tray.remove", "memo.destroy",
                            "hotkey.unregister 49153", "window.close"}));
    EXPECT_EQ(view.texts.value(ids::kStatusText), "로그아웃 하는 중입니다.");
    EXPECT_FALSE(c.link.TunnelConnected);
    // The log is stored in ANSI bytes and needs converting first; the logout line must come before
    // the exit line.
    EXPECT_TRUE(AnsiToWide(TodaysLog()).endsWith("\t로그아웃함\r\n[2026-12-15 09:30:00]\t프로그램 종료\r\n"));
}

TEST_F(MainWindowCommands, ExitWithoutTunnelGoesStraightToTheExitSequence) {
    CTarvoClientDlg& c = Start();
    trace.clear();
    c.OnCommand(ids::kTrayExitCommand);
    EXPECT_EQ(trace, (Trace{"tray.remove", "memo.destroy", "hotkey.unregister 49153",
                            "window.close"}));
    EXPECT_FALSE(AnsiToWide(TodaysLog()).contains("로그아웃함"));
}

TEST_F(MainWindowCommands, TrayLogoutCommandLogsOut) {
    CTarvoClientDlg& c = Start();
    c.link.MarkConnected();
    trace.clear();
    c.OnCommand(ids::kTrayLogoutCommand);
    // The flag is still set when the login window, the last traced call, has been run again.
    EXPECT_TRUE(c.link.LoggingOut);
    EXPECT_EQ(trace.last(), "login.run");
}

}  // namespace
}  // namespace nuv::test
