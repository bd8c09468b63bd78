/*
 * Feeds tunnel events and timer ticks straight into the main window's handlers and checks what
 * follows in the status text, the log, the prompts and the flags of its link. A scripted tunnel
 * and the fixture's fakes write their calls into one shared trace, so the order of steps across
 * timers, windows and tunnel can be compared as a list. Tests get a started window from Client(),
 * set the attempts left and the logout state, clear the trace where setup has written to it, and
 * then fire the event. The last test takes the same path with a real OpenVPN server and is skipped
 * where that cannot run.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "login/FailureTable.h"
#include "platform/MessagePump.h"
#include "platform/TextCodec.h"
#include "tunnel/OpenVpnWorld.h"
#include "tunnel/OvpnOutputLines.h"
#include "tunnel/RasTunnel.h"
#include "tunnel/ServiceOvpnTunnel.h"
#include "tunnel/TapAdapter.h"
#include "webapi/FormPoster.h"

namespace nuv::test {
namespace {

// Stands in for a dial-up or OpenVPN tunnel: calls that act are written to the trace, and
// questions are answered from public fields the test sets. It keeps a reference to the trace,
// which therefore has to outlive it.
class ScriptedTunnel final : public RasTunnel {
public:
    explicit ScriptedTunnel(Trace& trace) : trace_(trace) {}
    void Stop() override { trace_ << "tunnel.stop"; }
    int Connect(TunnelEvents*, const QString& user, const QString& password,
                const QString& server) override {
        // The trace entry is written before the hook runs, so whatever the hook causes comes after
        // "tunnel.connect" in the trace. The result is read only after the hook, so this object
        // must still exist when the hook returns.
        trace_ << QStringLiteral("tunnel.connect %1 %2 %3").arg(user, password, server);
        if (duringConnect) duringConnect();
        return connectResult;
    }
    void Disconnect() override { trace_ << "tunnel.disconnect"; }
    QString GetTunnelAddress() override { return {}; }
    QString GetStatisticsText() override { return {}; }
    int QueryConnectStatus() override { return state; }
    // The RAS handler asks for this value when an event arrives, so a test sets it before it
    // raises the event.
    int state = 0;
    // Zero is the result the real tunnel's Connect is also expected to give below when the attempt
    // has begun.
    int connectResult = 0;
    // What happens while Connect waits (it dispatches events, so a tunnel may come up).
    std::function<void()> duringConnect;

private:
    Trace& trace_;
};

// Answers the version question with whatever text the test has put in answer; the other two ways
// of posting give nothing back.
class VersionWeb final : public FormPoster {
public:
    QString HttpFormPost(const QString&, const QString&) override { return answer; }
    QString HttpFormPostDirect(const QString&, const QString&) override { return {}; }
    QString HttpFormPostPlain(const QString&, const QString&) override { return {}; }
    QString answer;
};

// Claims that the driver is installed and that an update succeeds, and counts the updates, so a
// test sees whether the handler asked for one without touching a real driver.
class FakeTap final : public TapAdapter {
public:
    bool IsTapInstalled() override { return true; }
    bool InstallTap() override { return true; }
    bool UpdateTap() override {
        ++updates;
        return true;
    }
    int updates = 0;
};

// Client() writes this text into the status control last, so a case that expects it shows that the
// event left the status alone.
const QString kReady = QStringLiteral("준비중..");

// A channel to a service that is not there, for tunnels whose test never reaches the service.
TunnelServiceSettings NoTunnelService() {
    TunnelServiceSettings s;
    s.socketPath = QStringLiteral("/nonexistent/tunneld.sock");
    return s;
}

class TunnelHandlers : public ClientFixture {
protected:
    // The main window after start-up, with a scripted tunnel and the last login's values.
    CTarvoClientDlg& Client() {
        // Tables call this once per row. Each call builds a fresh window in place of the previous
        // one, so flags, timer ids and attempts left by one row do not reach the next.
        ClientServices s = Build().services();
        s.web = &web;
        s.deploy.ReportHost =
            QStringLiteral("127.0.0.1");  // failure datagrams stay on this machine
        client = std::make_unique<CTarvoClientDlg>(std::move(s));
        client->OnInitDialog({});
        auto scripted = std::make_unique<ScriptedTunnel>(trace);
        // The raw pointer is taken before the move, because SetTunnel takes over the object and
        // leaves scripted empty.
        tunnel = scripted.get();
        client->link.SetTunnel(std::move(scripted));
        client->account.SetTyped(QStringLiteral("kim"), QStringLiteral("pw"));
        client->ServerAddress = QStringLiteral("127.0.0.1");
        // Given a value so that a later check for an empty CurrentIP shows that the handler
        // cleared it.
        client->ips.SetCurrentIp(QStringLiteral("1.2.3.4"));
        view.texts[ids::kStatusText] = kReady;
        // Start-up has already run its own steps and may have shown prompts. Clearing both here
        // means that a test sees only what it causes itself.
        trace.clear();
        prompt.shown.clear();
        return *client;
    }

    // The steps that matter here: timers, waits, the tunnel, the window and the login window.
    Trace Steps() const {
        // Keeps the order of the trace but drops other entries, such as "tray.modify", so that the
        // expected lists need not name them. A new kind of entry stays invisible to these
        // comparisons until its prefix is added here.
        Trace steps;
        for (const QString& entry : trace)
            if (entry.startsWith("timer.") || entry.startsWith("pump") ||
                entry.startsWith("tunnel.") || entry.startsWith("window.") ||
                entry.startsWith("login.") || entry.startsWith("start "))
                steps << entry;
        return steps;
    }
    QString Status() const { return view.texts.value(ids::kStatusText); }
    // The log is held as ANSI bytes, so the text is converted before the search.
    bool Logged(const QString& text) const { return TodaysLog().contains(WideToAnsi(text)); }

    // Hides the fixture's object of the same name, so Client() has to put this one into the
    // services itself.
    VersionWeb web;
    // Owned by the window's link. It is valid only until the link gets another tunnel, drops this
    // one or is rebuilt by the next Client().
    ScriptedTunnel* tunnel = nullptr;
};

TEST_F(TunnelHandlers, RasProgressShowsTheStateTheLayerReportsNotTheOneInTheEvent) {
    const struct {
        int reported;
        const char* text;
    } cases[] = {
        {1, "초기화하는 중 입니다."},
        {3, "장치가 연결되었습니다."},
        {5, "로그인 하고있습니다."},
        {10, "컴퓨터를 네트워크에 등록중입니다.."},
        {14, "로그인 되었습니다."},
        {18, "컴퓨터를 네트워크에 등록했습니다.."},
        {8193, "서버에서 연결이 끊어졌습니다."},
        {2, "준비중.."},  // a state without a text leaves the text alone
        {8192, "VPN터널이 연결되었습니다."},
    };
    for (const auto& c : cases) {
        CTarvoClientDlg& cl = Client();
        tunnel->state = c.reported;
        // The event carries 5 in each row. A handler that trusted it would show the login text
        // throughout, while state 1, for example, has to give the initialising text.
        cl.OnRasDialEvent(/*wParam=*/5, 0);
        EXPECT_EQ(Status(), QString::fromUtf8(c.text)) << c.reported;
        // Only the reported state 8192 counts as connected; 14 and 18 merely change the text.
        EXPECT_EQ(cl.link.TunnelConnected, c.reported == 8192) << c.reported;
    }
}

// pppd's "remote IP address" line posts two states at once, and both events find the layer
// reporting the connection: the tunnel comes up once, and the second event changes nothing.
TEST_F(TunnelHandlers, TheTwoConnectedEventsOfOneDialBringTheTunnelUpOnce) {
    CTarvoClientDlg& c = Client();
    tunnel->state = 8192;
    // The event says 18, but the layer already reports 8192, so this first event takes the
    // connected path. The event with 8192 itself comes second and finds the work done.
    c.OnRasDialEvent(18, 0);
    ASSERT_TRUE(c.link.TunnelConnected);
    // The session has started meanwhile and the list arrived.
    c.ips.IpList.InsertRow(0, "203.0.113.10");
    // A text the connected path does not write, so a second run of that path would show as an
    // overwritten status.
    view.texts[ids::kStatusText] = QStringLiteral("아이피 사용정보를 불러오고 있습니다.");

    c.OnRasDialEvent(8192, 0);
    // The trace is not cleared between the two events, so this counts the clock's starts over
    // both.
    EXPECT_EQ(trace.filter("timer.start 1026").size(), 1);
    EXPECT_EQ(TodaysLog().count(WideToAnsi(QStringLiteral("VPN터널이 연결됨"))), 1);
    EXPECT_EQ(c.IpListRowCount(), 1);
    EXPECT_EQ(Status(), "아이피 사용정보를 불러오고 있습니다.");
}

TEST_F(TunnelHandlers, TunnelUpStartsTheClockAndEndsAnyPendingReconnection) {
    CTarvoClientDlg& c = Client();
    c.link.StartReconnectCountdown();
    // Together with the countdown above this leaves both flags set, so the checks below show that
    // the connected event clears each of them.
    c.link.BeginLogout();  // a logout during the countdown
    // Moves the time away from that of start-up, so ConnectedSince can match the clock only if it
    // was taken when the event arrived.
    clock.Advance(100);
    c.OnOvpnEvent(5, 0);
    EXPECT_TRUE(c.link.TunnelConnected);
    EXPECT_FALSE(c.link.LoggingOut);
    EXPECT_FALSE(c.link.ReconnectPending);
    EXPECT_EQ(c.link.ConnectedSince, clock.NowUtcSeconds());
    EXPECT_EQ(c.link.UsageTimerId, ids::kUsageClockTimer);
    EXPECT_TRUE(trace.contains("timer.start 1026 1000"));
    EXPECT_EQ(trace.filter("tray.modify").last(),
              "tray.modify 201 누브존 서비스에 연결되었습니다.");
    EXPECT_EQ(Status(), "VPN터널이 연결되었습니다.");
    EXPECT_TRUE(Logged("VPN터널이 연결됨"));
}

TEST_F(TunnelHandlers, RasStepErrorByPendingReconnectionAndLogout) {
    // 691 (authentication) asks whether to try again; its Cancel button means yes.
    const struct {
        // A pending reconnection decides which way the error goes. While attempts are left the
        // next countdown starts without a prompt; with none left the user gets the report and then
        // the login window. Without a pending one, the report's answer decides, unless a logout is
        // under way, which ends quietly after the disconnect.
        bool pending;
        int left;
        bool loggingOut;
        PromptAnswer reportAnswer;
        Trace steps;
        const char* status;
        bool reported;
    } cases[] = {
        // A countdown's attempt failed with attempts left: the next countdown, with the code.
        {true,
         1,
         false,
         PromptAnswer::Cancel,
         {"tunnel.disconnect", "timer.start 1027 1000"},
         "에러(691): 연결실패..",
         false},
        {true,
         1,
         true,
         PromptAnswer::Cancel,
         {"tunnel.disconnect", "timer.start 1027 1000"},
         "에러(691): 연결실패..",
         false},
        // None left: the failure report, then the login window, whatever the answer.
        {true,
         0,
         false,
         PromptAnswer::Cancel,
         {"tunnel.disconnect", "window.hide", "pump 1000", "login.run"},
         "준비중..",
         true},
        // A login's attempt: the report speaks, not the status text, and may try again.
        {false,
         1,
         false,
         PromptAnswer::Retry,
         {"tunnel.disconnect", "window.hide", "pump 1000", "login.run"},
         "준비중..",
         true},
        {false,
         1,
         false,
         PromptAnswer::Cancel,
         {"tunnel.disconnect", "tunnel.connect kim pw 127.0.0.1"},
         "준비중..",
         true},
        {false, 1, true, PromptAnswer::Cancel, {"tunnel.disconnect"}, "준비중..", false},
    };
    for (const auto& c : cases) {
        CTarvoClientDlg& cl = Client();
        // Marked connected first, so that the final check on TunnelConnected shows the error path
        // resetting it.
        cl.link.MarkConnected();
        if (c.pending) {
            cl.link.StartReconnectCountdown();
            // Starting the countdown records its own "timer.start 1027", which would otherwise
            // look like the next countdown that the error has to start.
            trace.clear();
        }
        // Set after the countdown has begun, so the handler meets exactly the row's number of
        // attempts.
        cl.link.RestoreBudget(c.left);
        if (c.loggingOut) cl.link.BeginLogout();
        prompt.Answer(c.reportAnswer);
        // The non-zero second argument is what makes this a failure. The progress tests pass 0
        // there and get the text of a state instead.
        cl.OnRasDialEvent(5, 691);
        const std::string row = QStringLiteral("pending %1 left %2 loggingOut %3 answer %4")
                                    .arg(c.pending)
                                    .arg(c.left)
                                    .arg(c.loggingOut)
                                    .arg(static_cast<int>(c.reportAnswer))
                                    .toStdString();
        EXPECT_EQ(Steps(), c.steps) << row;
        EXPECT_EQ(Status(), QString::fromUtf8(c.status)) << row;
        EXPECT_EQ(!prompt.shown.empty(), c.reported) << row;
        EXPECT_FALSE(cl.link.TunnelConnected) << row;
        // Client() clears only the prompts shown. A row that shows no prompt leaves its prepared
        // answer unused, and a fresh object keeps it from the next row.
        prompt = ScriptedPrompt();
    }
}

TEST_F(TunnelHandlers, LinkLostReconnectsWhileAttemptsAreLeftElseLogsOut) {
    // A countdown needs both the redial setting and an attempt left: {1, 2} starts one, while {1,
    // 0} and {0, 2} log out. A logout already under way does not stop the countdown here, but it
    // does keep {0, 2, true} from logging out a second time.
    const struct {
        int redial;
        int left;
        bool loggingOut;
        bool countdown;
        bool logout;
    } cases[] = {
        {1, 2, false, true, false},
        {1, 2, true, true, false},  // the watcher posts only while not
                                    // logging out
        {1, 0, false, false, true},
        {0, 2, false, false, true},
        {0, 2, true, false, false},
    };
    for (const auto& c : cases) {
        CTarvoClientDlg& cl = Client();
        // Brings the tunnel up by the OpenVPN event, which starts usage clock 1026. Without it the
        // checks that the clock stops and that its id returns to 0 would prove nothing.
        cl.OnOvpnEvent(5, 0);
        trace.clear();
        cl.RedialOnLinkFailure = c.redial;
        // Set once the tunnel is up, so nothing done while it came up can replace the row's
        // number.
        cl.link.RestoreBudget(c.left);
        if (c.loggingOut) cl.link.BeginLogout();
        cl.OnRasDialEvent(kRasLinkLost, 0);
        const std::string row = QStringLiteral("redial %1 left %2 loggingOut %3")
                                    .arg(c.redial)
                                    .arg(c.left)
                                    .arg(c.loggingOut)
                                    .toStdString();
        EXPECT_EQ(trace.contains("timer.start 1027 1000"), c.countdown) << row;
        EXPECT_EQ(trace.contains("login.run"), c.logout) << row;
        EXPECT_TRUE(trace.contains("timer.stop 1026")) << row;
        EXPECT_EQ(cl.link.UsageTimerId, 0) << row;
        EXPECT_FALSE(cl.link.TunnelConnected) << row;
        EXPECT_TRUE(cl.ips.CurrentIP.isEmpty()) << row;
        // A logout goes on to the login window, so the text is compared only in the rows that stop
        // short of it.
        if (!c.logout) {
            EXPECT_EQ(Status(), "누브존 서비스가 끊어졌습니다.") << row;
        }
        EXPECT_TRUE(Logged("VPN터널이 끊어짐")) << row;
    }
}

TEST_F(TunnelHandlers, OpenVpnProgressTextsAndCodesWithoutMeaning) {
    // Codes 1 to 4 are pure progress: they change the text and cause no timer, window or tunnel
    // step. The others in the table do not even change the text.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {1, "서버에 TCP연결 하였습니다."},
        {2, "인증서를 체크하고 있습니다."},
        {3, "터널 인터페이스를 만들고 있습니다."},
        {4, "라우팅 중입니다."},
        {0, "준비중.."},
        {9, "준비중.."},
        {10, "준비중.."},
        {11, "준비중.."},
        {12, "준비중.."},
        {13, "준비중.."},
        {15, "준비중.."},
    };
    for (const auto& c : cases) {
        CTarvoClientDlg& cl = Client();
        cl.OnOvpnEvent(c.code, 0);
        EXPECT_EQ(Status(), QString::fromUtf8(c.text)) << c.code;
        EXPECT_TRUE(Steps().isEmpty()) << c.code;
        EXPECT_FALSE(cl.link.TunnelConnected) << c.code;
    }
}

TEST_F(TunnelHandlers, OpenVpnEndAndRefusalFollowTheReconnectionRule) {
    // The rule differs from RAS link loss in one point: here a logout under way also prevents the
    // countdown, so {6, 1, 1, true} does nothing further, where the matching RAS row starts one.
    const struct {
        int code;
        int redial;
        int left;
        bool loggingOut;
        bool countdown;
        bool logout;
    } cases[] = {
        {6, 1, 1, false, true, false},
        {6, 1, 0, false, false, true},  // RedialCount 0: straight to
                                        // the logout
        {6, 0, 1, false, false, true},
        {6, 1, 1, true, false, false},
        {7, 1, 1, false, true, false},
        {7, 0, 1, true, false, false},
    };
    for (const auto& c : cases) {
        CTarvoClientDlg& cl = Client();
        cl.OnOvpnEvent(5, 0);
        trace.clear();
        cl.RedialOnLinkFailure = c.redial;
        cl.link.RestoreBudget(c.left);
        if (c.loggingOut) cl.link.BeginLogout();
        cl.OnOvpnEvent(c.code, 0);
        const std::string row = QStringLiteral("code %1 redial %2 left %3 loggingOut %4")
                                    .arg(c.code)
                                    .arg(c.redial)
                                    .arg(c.left)
                                    .arg(c.loggingOut)
                                    .toStdString();
        EXPECT_EQ(trace.contains("timer.start 1027 1000"), c.countdown) << row;
        EXPECT_EQ(trace.contains("login.run"), c.logout) << row;
        // Code 7, the refusal, also has to stop the tunnel. After code 6 it has ended by itself,
        // so no stop may appear.
        EXPECT_EQ(trace.contains("tunnel.stop"), c.code == 7) << row;
        EXPECT_FALSE(cl.link.TunnelConnected) << row;
        EXPECT_EQ(cl.link.UsageTimerId, 0) << row;
        if (!c.logout) {
            EXPECT_EQ(Status(),
                      c.code == 6 ? "서비스가 끊어졌습니다." : "서버에 연결할 수 없습니다.")
                << row;
        }
        EXPECT_TRUE(Logged(c.code == 6 ? "VPN터널이 끊어짐" : "서버에 연결 실패")) << row;
    }
}

TEST_F(TunnelHandlers, AuthFailureGoesBackToTheLoginWindowWithoutReconnecting) {
    CTarvoClientDlg& c = Client();
    // Both conditions for a countdown are met here. The missing "timer.start 1027" in the steps
    // below therefore shows that an authentication failure ignores them.
    c.RedialOnLinkFailure = 1;
    c.link.RestoreBudget(3);
    c.OnOvpnEvent(8, 0);
    EXPECT_EQ(Steps(), (Trace{"tunnel.stop", "window.hide", "pump 1000", "login.run"}));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "다른 PC에서 사용중이거나 로그인에 문제가 있습니다.");
    EXPECT_EQ(prompt.shown[0].caption, "안내메세지");
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
    EXPECT_TRUE(prompt.shown[0].systemModal);
    EXPECT_TRUE(c.ips.CurrentIP.isEmpty());
}

TEST_F(TunnelHandlers, OldTapDriverIsUpdatedOnlyWhenTheSubscriberAgrees) {
    for (const PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Yes}) {
        CTarvoClientDlg& c = Client();
        FakeTap tap;
        OvpnSetup setup;
        setup.installFolder = home.path();
        setup.tap = &tap;
        TunnelServiceChannel noService(NoTunnelService());
        // Takes the place of the scripted tunnel, because the handler can reach the fake driver
        // only through a tunnel that was given this setup. The pointer named tunnel must not be
        // used after this.
        c.link.SetTunnel(std::make_unique<ServiceOvpnTunnel>(setup, noService));
        prompt.Answer(answer);
        c.OnOvpnEvent(14, 0);
        EXPECT_EQ(tap.updates, answer == PromptAnswer::Yes ? 1 : 0);
        // Yes brings a second box reporting the finished update; No ends with the question alone.
        ASSERT_EQ(prompt.shown.size(), answer == PromptAnswer::Yes ? 2u : 1u);
        EXPECT_EQ(prompt.shown[0].text,
                  "TAP 인터페이스 드라이버 버전이 낮습니다. 업데이트 하시겠습니까?");
        EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::YesNo);
        EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Information);
        if (answer == PromptAnswer::Yes) {
            EXPECT_EQ(prompt.shown[1].text, "업데이트 하였습니다. 다시 로그인 해주십시오.");
        }
        // Whatever the answer, the last three steps lead to the login window, so only the end of
        // the list is compared.
        EXPECT_EQ(Steps().mid(Steps().size() - 3),
                  (Trace{"window.hide", "pump 1000", "login.run"}));
        // The setup points at tap, a local of this pass, while the window lives on in the fixture.
        // The tunnel has to go before its driver does.
        c.link.DropTunnel();
    }
}

// The service's OpenVPN may not create its tunnel device: a missing right that no driver
// update mends and a reconnection would meet again, and not the subscriber's to grant.
TEST_F(TunnelHandlers, MissingRightToTheTunnelDeviceIsExplainedWithoutADriverUpdate) {
    CTarvoClientDlg& c = Client();
    FakeTap tap;
    OvpnSetup setup;
    setup.installFolder = home.path();
    setup.tap = &tap;
    TunnelServiceChannel noService(NoTunnelService());
    c.link.SetTunnel(std::make_unique<ServiceOvpnTunnel>(setup, noService));
    // With the tunnel up, the event must also end a running session, hence the "timer.stop 1026"
    // expected first.
    c.OnOvpnEvent(5, 0);
    c.RedialOnLinkFailure = 1;
    // Redialling is on and attempts are left, so going to the login window is the event's own
    // choice and not the result of a spent budget.
    c.link.RestoreBudget(3);
    trace.clear();

    c.OnOvpnEvent(16, 0);
    EXPECT_EQ(Steps(), (Trace{"timer.stop 1026", "window.hide", "pump 1000", "login.run"}));
    EXPECT_EQ(tap.updates, 0);
    ASSERT_EQ(prompt.shown.size(), 1u);
    const PromptRequest& box = prompt.shown[0];
    EXPECT_EQ(box.caption, "안내메세지");
    EXPECT_EQ(box.icon, PromptIcon::Error);
    EXPECT_EQ(box.buttons, PromptButtons::Ok);
    EXPECT_EQ(box.text, TunnelDeviceNotPermittedMessage());
    EXPECT_FALSE(box.text.contains("드라이버"));
    EXPECT_FALSE(c.link.TunnelConnected);
    EXPECT_TRUE(c.ips.CurrentIP.isEmpty());
    c.link.DropTunnel();
}

TEST_F(TunnelHandlers, CountdownCountsDownAndConnectsAgainOnItsLastTick) {
    CTarvoClientDlg& c = Client();
    c.RedialSeconds = 3;
    c.link.RestoreBudget(2);
    // A logout under way, to show that starting the countdown cancels it.
    c.link.BeginLogout();
    c.StartReconnectCountdown();
    EXPECT_FALSE(c.link.LoggingOut);
    EXPECT_TRUE(c.link.ReconnectPending);
    EXPECT_EQ(Steps(), Trace{"timer.start 1027 1000"});

    QStringList shown;
    for (int tick = 0; tick < 3; ++tick) {
        // Cleared before each tick, so after the loop the trace holds the steps of the third tick
        // alone.
        trace.clear();
        c.OnTimer(ids::kReconnectCountdownTimer);
        shown << Status();
        if (tick < 2) {
            EXPECT_TRUE(Steps().isEmpty()) << tick;
        }
    }
    // The text shows the seconds before the tick is taken off: with RedialSeconds 3 the ticks show
    // 3, 2 and 1, and the tick that shows 1 also connects.
    EXPECT_EQ(shown, (QStringList{"3 초 후에 다시 접속을 시도 합니다.",
                                  "2 초 후에 다시 접속을 시도 합니다.",
                                  "1 초 후에 다시 접속을 시도 합니다."}));
    // The countdown timer stops before the wait and before Connect. Both can take a while, and a
    // timer still running could tick into them and start a second attempt.
    EXPECT_EQ(Steps(), (Trace{"timer.stop 1027", "timer.stop 1030", "pump 1000",
                              "tunnel.connect kim pw 127.0.0.1"}));
    // The attempt is paid for when the connection is tried: 2 becomes 1. The tick count returns to
    // 0 so that another countdown starts from its full length.
    EXPECT_EQ(c.link.ReconnectsLeft, 1);
    EXPECT_EQ(c.link.ReconnectTicks, 0);
    EXPECT_TRUE(c.ips.CurrentIP.isEmpty());
    EXPECT_TRUE(c.link.ReconnectPending);  // until the tunnel is up again
}

// Connect dispatches events while it waits, so the tunnel may be up again, with its new
// session's list and address, when it returns: only an earlier session's list goes.
TEST_F(TunnelHandlers, CountdownEndClearsOnlyAListOfTheLostSession) {
    for (const bool upDuringConnect : {false, true}) {
        SCOPED_TRACE(upDuringConnect);
        CTarvoClientDlg& c = Client();
        c.RedialSeconds = 1;
        c.link.RestoreBudget(1);
        // A row of the session that was lost, which has to be gone after the countdown unless a
        // newer list has replaced it.
        c.ips.IpList.InsertRow(0, "1.2.3.4");
        if (upDuringConnect)
            tunnel->duringConnect = [&c] {
                // Plays a tunnel that comes up inside Connect: the link is marked connected, then
                // list and address are replaced by those of the new session.
                c.link.MarkConnected();
                c.ips.IpList.DeleteAllRows();
                c.ips.IpList.InsertRow(0, "203.0.113.10");
                c.ips.SetCurrentIp("203.0.113.10");
            };
        c.StartReconnectCountdown();
        c.OnTimer(ids::kReconnectCountdownTimer);
        ASSERT_EQ(Steps().last(), "tunnel.connect kim pw 127.0.0.1");
        // With no tunnel up, the old row and address are cleared, giving 0 rows. With one up
        // during Connect, the single new row must survive the cleaning that follows the call.
        EXPECT_EQ(c.IpListRowCount(), upDuringConnect ? 1 : 0);
        EXPECT_EQ(c.ips.CurrentIP, upDuringConnect ? "203.0.113.10" : "");
    }
}

// The subscriber may end the program while the countdown's Connect waits for the service: the
// tunnel goes, but its object stays until the call returns, and its late events change nothing.
TEST_F(TunnelHandlers, ExitDuringTheCountdownsConnectLeavesTheWaitingCallItsTunnel) {
    CTarvoClientDlg& c = Client();
    c.RedialSeconds = 1;
    c.link.RestoreBudget(1);
    // Ends the program from inside Connect, so the link gives up its tunnel while a call on that
    // object is still running.
    tunnel->duringConnect = [&c] { c.ExitProgram(); };
    c.StartReconnectCountdown();
    c.OnTimer(ids::kReconnectCountdownTimer);
    EXPECT_EQ(c.link.Tunnel, nullptr);
    trace.clear();
    // Events already on their way may arrive after the exit. Neither the end of the tunnel nor a
    // lost link may start a timer or open the login window then.
    c.OnOvpnEvent(ovpn::kEnded, 0);
    c.OnRasDialEvent(kRasLinkLost, 0);
    EXPECT_TRUE(trace.isEmpty()) << trace.join('\n').toStdString();
}

TEST_F(TunnelHandlers, CountdownOfAHandEditedLengthBelowOneStillEnds) {
    // Lengths of 0 and -5 both act as one second: the first tick shows 1 and connects.
    for (const int seconds : {0, -5}) {
        CTarvoClientDlg& c = Client();
        c.RedialSeconds = seconds;
        c.link.RestoreBudget(1);
        c.StartReconnectCountdown();
        c.OnTimer(ids::kReconnectCountdownTimer);
        EXPECT_EQ(Status(), "1 초 후에 다시 접속을 시도 합니다.") << seconds;
        EXPECT_EQ(Steps().last(), "tunnel.connect kim pw 127.0.0.1") << seconds;
    }
}

TEST_F(TunnelHandlers, CountdownEndHandsOverToANewerVersionWithBoot) {
    CTarvoClientDlg& c = Client();
    c.RedialSeconds = 1;
    c.link.RestoreBudget(1);
    c.StartReconnectCountdown();
    // Set after the countdown has started, so the newer version is first seen by the check on the
    // last tick, which has to come before the connection attempt.
    web.answer = QStringLiteral("9.0.0.0");
    trace.clear();
    c.OnTimer(ids::kReconnectCountdownTimer);
    EXPECT_TRUE(trace.contains(QStringLiteral("start %1/NuvUpdate boot").arg(home.path())));
    EXPECT_TRUE(trace.contains("window.close"));
    EXPECT_TRUE(trace.filter("tunnel.connect").isEmpty());  // the client is ending
}

template <typename Done>
bool WaitFor(Done done, int milliseconds = 60000) {
    // Handles pending events in slices of up to 50 ms until the condition holds or the time is
    // over. The condition is tested once more at the end, so one met in the last slice still
    // counts.
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// The whole road with the real OpenVPN: the tunnel comes up, the server goes away mid-session
// and the main window starts its reconnection countdown.
TEST_F(TunnelHandlers, ServerLostMidSessionStartsTheCountdown) {
    QString why;
    if (!OpenVpnWorld::CanRun(&why))
        GTEST_SKIP() << "real OpenVPN test skipped: " << why.toStdString();
    OpenVpnWorld world;
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(world.StartServer());
    ASSERT_TRUE(world.StartSessionListener(10010));
    // Declared after world, so it ends before the world it refers to.
    OpenVpnWorld::InClient inside(world);  // also the session socket's world

    CTarvoClientDlg& c = Client();
    // Declared before the service and the setup that point to it, so it outlives both.
    EventLoopPump servicePump;
    TunnelServiceChannel service(world.ChildService(&servicePump));
    OvpnSetup setup;
    setup.installFolder = world.installFolder();
    setup.pump = &servicePump;
    c.link.SetTunnel(std::make_unique<ServiceOvpnTunnel>(setup, service));
    c.account.SetTyped(world.user, world.password);
    c.ServerAddress = world.serverAddress;
    c.RedialOnLinkFailure = 1;
    c.RedialSeconds = 3;
    c.RedialCount = 2;  // a working session restores the attempts from it
    c.link.RestoreBudget(2);
    // A result of 0 does not yet mean a working tunnel. The connected state arrives through
    // events, which is why the test waits for it next.
    ASSERT_EQ(c.link.Tunnel->Connect(&c, c.account.UserId, c.account.Password, c.ServerAddress), 0);
    ASSERT_TRUE(WaitFor([&] { return c.link.TunnelConnected; })) << Status().toStdString();
    EXPECT_EQ(c.link.Tunnel->GetTunnelAddress(), "10.8.0.2");

    // Leaves only what follows the loss of the server, so the later check for "login.run" speaks
    // of that alone.
    trace.clear();
    world.KillServer();
    ASSERT_TRUE(WaitFor([&] { return timers.IsRunning(ids::kReconnectCountdownTimer); }))
        << Status().toStdString() << "\n"
        << trace.join('\n').toStdString();
    EXPECT_FALSE(c.link.TunnelConnected);
    EXPECT_TRUE(c.link.ReconnectPending);
    EXPECT_EQ(Status(), "서비스가 끊어졌습니다.");
    EXPECT_TRUE(Logged("VPN터널이 끊어짐"));
    EXPECT_FALSE(trace.contains("login.run"));
    c.link.DropTunnel();  // before its world goes
}

}  // namespace
}  // namespace nuv::test
