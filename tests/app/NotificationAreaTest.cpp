// The main window on desktops with and without a notification area, and a second start.
#include "ClientFixture.h"
#include "app/ControlIds.h"

namespace nuv::test {
namespace {

using NotificationArea = ClientFixture;

TEST_F(NotificationArea, EscHidesIntoTheTrayOrMinimisesWhereThereIsNone) {
    const struct {
        bool trayAvailable;
        Trace expected;
    } cases[] = {{true, {"memo.hide", "window.hide"}}, {false, {"memo.hide", "window.minimize"}}};
    for (const auto& c : cases) {
        tray.available = c.trayAvailable;
        client.reset();
        CTarvoClientDlg& dialog = Start();
        dialog.ShowMainWindow();
        trace.clear();
        dialog.OnCancel();
        EXPECT_EQ(trace, c.expected) << c.trayAvailable;
        EXPECT_EQ(view.windowVisible, !c.trayAvailable);
    }
}

TEST_F(NotificationArea, WindowMenuButtonIsThereOnlyWithoutANotificationArea) {
    tray.available = false;
    CTarvoClientDlg& c = Start();
    EXPECT_TRUE(view.IsShown(ids::kWindowMenuButton));  // decided at start-up

    tray.available = true;  // a tray host started
    c.OnTrayAvailabilityChanged();
    EXPECT_FALSE(view.IsShown(ids::kWindowMenuButton));

    tray.available = false;  // and ended
    c.OnTrayAvailabilityChanged();
    EXPECT_TRUE(view.IsShown(ids::kWindowMenuButton));
}

TEST_F(NotificationArea, WindowMenuHasTheTrayMenusRuleAndCommands) {
    tray.available = false;
    CTarvoClientDlg& c = Start();
    c.ShowMainWindow();
    trace.clear();
    c.OnControlCommand(ids::kWindowMenuButton);
    c.link.MarkConnected();
    c.OnControlCommand(ids::kWindowMenuButton);
    EXPECT_EQ(trace, (Trace{"window.menu exit-only", "window.menu all"}));

    // "로그아웃" from the window logs out as from the tray: the login window follows.
    trace.clear();
    c.OnControlCommand(ids::kTrayLogoutCommand);
    EXPECT_TRUE(c.link.LoggingOut);
    EXPECT_FALSE(c.link.TunnelConnected);
    EXPECT_EQ(trace.last(), "login.run");

    // "종료" asks first; No keeps the program, Yes ends it.
    prompt.Answer(PromptAnswer::No);
    c.OnControlCommand(ids::kTrayExitCommand);
    EXPECT_FALSE(c.HasExited());
    prompt.Answer(PromptAnswer::Yes);
    c.OnControlCommand(ids::kTrayExitCommand);
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[1].text, "누브존 서비스 프로그램을 종료합니다.");
    EXPECT_TRUE(c.HasExited());
    EXPECT_EQ(trace.last(), "window.close");
}

TEST_F(NotificationArea, ATrayThatGoesAwayTakesNoWindowWithIt) {
    CTarvoClientDlg& c = Start();
    c.ShowMainWindow();
    c.link.MarkConnected();
    c.OnCancel();  // put away into the tray
    tray.available = false;
    trace.clear();
    c.OnTrayAvailabilityChanged();
    EXPECT_EQ(trace, Trace{"window.minimize"});

    // A main window already in sight stays as it is.
    trace.clear();
    c.OnTrayAvailabilityChanged();
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(NotificationArea, ATrayThatGoesAwayLeavesTheWayToTheLoginWindowAlone) {
    // At start-up, and after a logout, the main window is hidden with the login window coming:
    // it stays hidden.
    CTarvoClientDlg& c = Start();
    tray.available = false;
    trace.clear();
    c.OnTrayAvailabilityChanged();
    EXPECT_TRUE(trace.isEmpty());

    tray.available = true;
    c.ShowMainWindow();
    c.link.MarkConnected();
    c.Logout();
    tray.available = false;
    trace.clear();
    c.OnTrayAvailabilityChanged();
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(NotificationArea, ASecondStartBringsTheWindowInUseForward) {
    CTarvoClientDlg& c = Start();
    trace.clear();
    c.OnSecondStart();  // start-up, before the login window: nothing to bring
    EXPECT_TRUE(trace.isEmpty());

    loginWindows.shown = true;
    c.OnSecondStart();
    EXPECT_EQ(trace, Trace{"login.restore"});

    // Logged in, the main window put away (hidden into the tray, or minimised).
    loginWindows.shown = false;
    c.ShowMainWindow();
    c.OnCancel();
    trace.clear();
    c.OnSecondStart();
    EXPECT_EQ(trace, (Trace{"window.show", "window.foreground"}));
    EXPECT_TRUE(view.windowVisible);

    // A logout on its way to the login window: that window comes by itself.
    c.link.BeginLogout();
    trace.clear();
    c.OnSecondStart();
    EXPECT_TRUE(trace.isEmpty());

    c.link.EndLogout();
    c.ExitProgram();
    trace.clear();
    c.OnSecondStart();
    EXPECT_TRUE(trace.isEmpty());
}

}  // namespace
}  // namespace nuv::test
