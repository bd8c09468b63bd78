/*
 * Follows the client through exit, cancel, logout and restart, mainly by comparing the recorded
 * trace of window, tray, timer and tunnel actions. Comparing a whole trace fixes the order of the
 * steps as well as their number, so those tests clear it after Start to leave out the entries of
 * the startup. Times in the log, in file names and in the history come from the test clock, which
 * makes exact comparisons possible.
 */
#include <QFile>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "platform/Ipv4Text.h"
#include "platform/TextCodec.h"
#include "storage/DailyLog.h"

namespace nuv::test {
namespace {

using Lifecycle = ClientFixture;

TEST_F(Lifecycle, ExitProgramTearsDownInOrderAndOnlyOnce) {
    CTarvoClientDlg& c = Start();
    trace.clear();
    // 65 seconds take the clock from 09:30:00 to 09:31:05, so the two log lines carry different
    // times.
    clock.Advance(65);
    c.ExitProgram();

    EXPECT_EQ(trace, (Trace{"tray.remove", "memo.destroy", "hotkey.unregister 49153",
                            "window.close"}));
    EXPECT_EQ(TodaysLog(), WideToAnsi("[2026-12-15 09:30:00]\t프로그램 시작\r\n"
                                      "[2026-12-15 09:31:05]\t프로그램 종료\r\n"));
    // The exit releases the log, the tunnel and the memo window. A second call finds them null and
    // has to return without touching them.
    EXPECT_EQ(c.Logger, nullptr);
    EXPECT_EQ(c.link.Tunnel, nullptr);
    EXPECT_EQ(c.memo.MemoWindow, nullptr);

    trace.clear();
    c.ExitProgram();  // a signal arriving during the exit
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(Lifecycle, EndRequestFromTheLoginWindowExits) {
    CTarvoClientDlg& c = Start();
    c.OnSessionSocketEvent(ids::kSessionEndProgram);
    EXPECT_EQ(trace.last(), "window.close");
}

TEST_F(Lifecycle, CancelHidesTheWindowAndTheMemoPanelButKeepsTheTrayIcon) {
    CTarvoClientDlg& c = Start();
    trace.clear();
    c.OnCancel();
    // The exact comparison also rules out "tray.remove" and "window.close": cancelling leaves the
    // program running, reachable through its tray icon.
    EXPECT_EQ(trace, (Trace{"memo.hide", "window.hide"}));
}

TEST_F(Lifecycle, TrayStateFollowsTheTunnel) {
    CTarvoClientDlg& c = Start();
    trace.clear();
    c.link.MarkConnected();
    c.UpdateTrayState();
    c.link.ClearConnected();
    c.UpdateTrayState();
    EXPECT_EQ(trace, (Trace{"tray.modify 201 누브존 서비스에 연결되었습니다.",
                            "tray.modify 202 누브존 서비스에 연결되어 있지 않습니다."}));
}

TEST_F(Lifecycle, SavedPasswordIsReadByTheNextRun) {
    Start().SaveLogin("kim@example", "비밀pw1", true);
    EXPECT_EQ(client->PharamSave, 1);
    // Destroying the client makes the second Start read the login from storage instead of memory.
    // The Korean letters in the password show that its encoding survives the round trip.
    client.reset();

    const SavedLogin saved = Start().LoadSavedLogin();
    EXPECT_EQ(client->PharamSave, 1);
    EXPECT_EQ(saved.id, "kim@example");
    EXPECT_EQ(saved.password, "비밀pw1");
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(Lifecycle, HistoryResetWithNoAddressInUseRecordsTheParseFailureValue) {
    CTarvoClientDlg& c = Start();
    c.ResetDynamicHistory();
    // 255.255.255.255, reserved zero, 2026-12-15 09:30:00 local time as seconds since 1970.
    const qint64 now = clock.NowUtcSeconds();
    QByteArray expected = FromHex("ffffffff00000000");
    // Appends the time with its lowest byte first: step i takes bits 8*i to 8*i+7. With the four
    // address bytes and the four zero bytes the record is 16 bytes long. Shifting keeps the
    // expected bytes independent of the machine's own byte order.
    for (int i = 0; i < 8; ++i) expected.append(static_cast<char>((now >> (8 * i)) & 0xFF));
    EXPECT_EQ(ReadBytes(InstallFile("DynamicIPUse")), expected);
    // The history in memory must agree with the file, under the same placeholder address.
    EXPECT_EQ(c.ips.DynamicIpHistory.value("255.255.255.255"), now);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "유동IP 사용이력을 초기화 하였습니다.");
    EXPECT_EQ(prompt.shown[0].caption, "안내메세지");
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Warning);
}

TEST_F(Lifecycle, LogLinkOpensTodaysFileInTheDesktopViewer) {
    CTarvoClientDlg& c = Start();
    c.OpenTodayLog();
    // The file name carries the clock's date, 2026-12-15, as 20261215.
    EXPECT_EQ(trace.last(), QStringLiteral("start xdg-open %1/log/NuvClient20261215.txt").arg(home.path()));
}

}  // namespace
}  // namespace nuv::test

namespace nuv::test {
namespace {

TEST_F(Lifecycle, LogoutWithMessageShowsItAfterHidingAndBeforeTheLoginWindow) {
    CTarvoClientDlg& c = Start();
    c.link.MarkConnected();
    trace.clear();
    c.LogoutWithMessage("중복 로그인");
    EXPECT_TRUE(c.link.LoggingOut);
    EXPECT_TRUE(c.link.TunnelConnected);  // the tunnel-down event clears it
    EXPECT_EQ(view.texts.value(ids::kStatusText), "로그아웃 하는 중입니다.");
    // The tray still says connected (201) here because TunnelConnected stays set until the tunnel
    // reports its end. The timers stop before the tunnel is taken down, and events are pumped
    // before the login window opens. The prompt leaves no entry in the trace, so it is checked
    // separately below.
    EXPECT_EQ(trace, (Trace{"timer.stop 1027", "timer.stop 1030", "timer.stop 1034",
                            "tunnel.disconnect", "window.hide",
                            "tray.modify 201 누브존 서비스에 연결되었습니다.", "memo.hide",
                            "pump 1000", "login.run"}));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "중복 로그인");
    // Only the end of the log is compared, because the line begins with a time and the start entry
    // stands before it.
    EXPECT_TRUE(TodaysLog().endsWith(WideToAnsi("\t로그아웃함\r\n")));
}

TEST_F(Lifecycle, LogoutClearsTheTunnelFlagAndShowsNoMessage) {
    CTarvoClientDlg& c = Start();
    c.link.MarkConnected();
    // Gives the logout an address to clear; without it the two checks for empty values would prove
    // nothing.
    c.ips.SetCurrentIp("1.2.3.4");
    c.Logout();
    EXPECT_FALSE(c.link.TunnelConnected);
    EXPECT_TRUE(c.ips.CurrentIP.isEmpty());
    EXPECT_EQ(view.texts.value(ids::kCurrentIpText), "");
    EXPECT_TRUE(trace.contains("tray.modify 202 누브존 서비스에 연결되어 있지 않습니다."));
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(trace.last(), "login.run");
}

}  // namespace
}  // namespace nuv::test

namespace nuv::test {
namespace {

TEST_F(Lifecycle, LogoutEmptiesTheIpList) {
    CTarvoClientDlg& c = Start();
    c.ips.IpList.InsertColumn(0, "IP", 100);
    c.ips.IpList.InsertRow(0, "1.2.3.4");
    c.ips.IpList.InsertRow(1, "1.2.3.5");
    // Makes sure that the rows are there first, so that the 0 after the logout means they were
    // removed.
    EXPECT_EQ(c.IpListRowCount(), 2);
    c.Logout();
    EXPECT_EQ(c.IpListRowCount(), 0);
}

}  // namespace
}  // namespace nuv::test
