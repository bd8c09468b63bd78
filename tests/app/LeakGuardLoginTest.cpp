// The leak guard from the client's side: switched on before the tunnel is asked for, as the
// options say, off at the logout; a guard that cannot be put in place stops the login.
#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "tunnel/OvpnOutputLines.h"

namespace nuv::test {
namespace {

// Logs in the way a start at boot does, with the saved login. The guard's answer has to be set
// before Boot, because the whole login attempt runs inside it.
class LeakGuardLogin : public ClientFixture {
protected:
    // The keys of the web answers contain the id and password that SaveLogin stores, so they go
    // together. The ini file is written before InitSettingsFile, and the login is saved before
    // OnInitDialog uses it. The options land inside [Option], directly before the [Entry] header,
    // so each one must end with its own line break.
    CTarvoClientDlg& Boot(const QByteArray& options) {
        web.answers["vodo_id=kim&vodo_password=pw&content=available_chk"] = "OK";
        web.answers["vodo_id=kim&vodo_password=pw&content=goodserver"] = "10.1.2.3";
        WriteBytes(
            InstallFile("NUVClientSetup.ini"),
            "[Option]\r\nBootStart=1\r\n" + options + "[Entry]\r\nServiceType=1\r\nIsPPTP=2\r\n");
        CTarvoClientDlg& c = Build();
        c.InitSettingsFile();
        c.SaveLogin("kim", "pw", true);
        c.OnInitDialog(QStringLiteral("boot"));
        return c;
    }

    // Null when the client has no tunnel or one of another type, so tests assert it before use.
    // The tunnel belongs to the client: the pointer must not be kept across client.reset().
    RecordingTunnel* Tunnel() { return dynamic_cast<RecordingTunnel*>(client->link.Tunnel.get()); }
};

TEST_F(LeakGuardLogin, TheOptionsDecideTheGuardBeforeTheTunnelIsAskedFor) {
    struct Row {
        const char* name;
        QByteArray options;
        QStringList calls;
    } rows[] = {
        {"no keys: both on", "", {"on lan"}},
        {"local network blocked", "AllowLan=0\r\n", {"on"}},
        {"guard off: an earlier one goes", "LeakGuard=0\r\n", {"off"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The old client goes before the calls are cleared; otherwise anything it asked of the
        // guard while going down would count for the next row.
        client.reset();
        leakGuard.calls.clear();
        Boot(row.options);
        EXPECT_EQ(leakGuard.calls, row.calls);
        ASSERT_NE(Tunnel(), nullptr);
        EXPECT_FALSE(Tunnel()->connectedWith.isEmpty());
    }
}

TEST_F(LeakGuardLogin, AGuardThatCannotHoldStopsTheLoginWithAMessage) {
    leakGuard.answer = LeakGuardSwitch::Result::Failed;
    Boot("");
    ASSERT_EQ(prompt.texts().size(), 1);
    EXPECT_TRUE(
        prompt.texts().first().contains(QStringLiteral("인터넷을 차단하는 기능을 켜지 못해")));
    // The tunnel object exists but was never asked to connect: a failed guard stops the login
    // between those two steps, and the user ends at the login window again.
    ASSERT_NE(Tunnel(), nullptr);
    EXPECT_TRUE(Tunnel()->connectedWith.isEmpty());
    EXPECT_EQ(trace.last(), "login.run");
}

TEST_F(LeakGuardLogin, AServiceThatDoesNotGuardThisNetworkLetsTheLoginGoOn) {
    // NotHere is not treated like Failed: no message is shown and the tunnel is still asked for.
    leakGuard.answer = LeakGuardSwitch::Result::NotHere;
    Boot("");
    EXPECT_TRUE(prompt.texts().isEmpty());
    ASSERT_NE(Tunnel(), nullptr);
    EXPECT_FALSE(Tunnel()->connectedWith.isEmpty());
}

TEST_F(LeakGuardLogin, TheLogoutTakesTheGuardAway) {
    CTarvoClientDlg& c = Boot("");
    // Boot has already recorded its "on lan", so it is cleared to leave only what the logout asks
    // for.
    leakGuard.calls.clear();
    c.Logout();
    EXPECT_EQ(leakGuard.calls, QStringList{"off"});
}

TEST_F(LeakGuardLogin, InternetBlockedShowsExactlyWhileTheGuardHoldsWithoutATunnel) {
    const QString blocked = QStringLiteral("인터넷 차단 중");
    const auto note = [this] { return view.texts.value(ids::kInternetBlockedText); };
    // Reads the latest tray text. last() needs at least one entry, so this is only called once the
    // tray has been updated.
    const auto tip = [this] { return trace.filter("tray.modify").last(); };

    // The guard holds and the tunnel is still coming up.
    CTarvoClientDlg& c = Boot("RedialOnLinkFailure=1\r\nRedialCount=2\r\nRedialSeconds=5\r\n");
    EXPECT_EQ(note(), blocked);
    EXPECT_EQ(tip(), "tray.modify 202 누브존 서비스에 연결되어 있지 않습니다.\n" + blocked);

    // Up: the connection's own texts only.
    c.link.MarkConnected();
    c.UpdateTrayState();
    EXPECT_EQ(note(), "");
    EXPECT_EQ(tip(), "tray.modify 201 누브존 서비스에 연결되었습니다.");
    c.OnUsageClockTick();
    EXPECT_FALSE(tip().contains(blocked));

    // Lost, and the reconnect countdown runs: blocked again.
    c.OnOvpnEvent(ovpn::kEnded, 0);
    // RedialOnLinkFailure=1 in the options given to Boot is what turns the lost tunnel into a
    // countdown. The guard stays on through it, so the note has to come back.
    ASSERT_TRUE(c.link.ReconnectPending);
    EXPECT_EQ(note(), blocked);
    EXPECT_EQ(tip(), "tray.modify 202 누브존 서비스에 연결되어 있지 않습니다.\n" + blocked);

    // The logout takes the guard and the note away.
    c.Logout();
    EXPECT_EQ(note(), "");
    EXPECT_EQ(tip(), "tray.modify 202 누브존 서비스에 연결되어 있지 않습니다.");
}

// In the third row the service would answer Done, but the options keep the guard from being
// switched on. The note follows a guard that is really held, not the answer alone.
TEST_F(LeakGuardLogin, NoGuardHeldNoBlockedNote) {
    const struct {
        const char* name;
        LeakGuardSwitch::Result answer;
        QByteArray options;
    } rows[] = {
        {"the service does not guard this network", LeakGuardSwitch::Result::NotHere, ""},
        {"the guard could not be put in place", LeakGuardSwitch::Result::Failed, ""},
        {"the guard is off in the options", LeakGuardSwitch::Result::Done, "LeakGuard=0\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        client.reset();
        // Trace and texts belong to the fixture and outlive the client, so leftovers of the
        // previous row are removed once that client is gone.
        trace.clear();
        view.texts.clear();
        leakGuard.answer = row.answer;
        Boot(row.options);
        EXPECT_EQ(view.texts.value(ids::kInternetBlockedText), "");
        // Searches the whole trace, so a note that appeared briefly and was replaced would be
        // found too.
        EXPECT_TRUE(trace.filter(QStringLiteral("인터넷 차단 중")).isEmpty());
    }
}

}  // namespace
}  // namespace nuv::test
