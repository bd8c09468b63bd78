// The leak guard from the client's side: switched on before the tunnel is asked for, as the
// options say, off at the logout; a guard that cannot be put in place stops the login.
#include "ClientFixture.h"

namespace nuv::test {
namespace {

class LeakGuardLogin : public ClientFixture {
protected:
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
    ASSERT_NE(Tunnel(), nullptr);
    EXPECT_TRUE(Tunnel()->connectedWith.isEmpty());
    EXPECT_EQ(trace.last(), "login.run");
}

TEST_F(LeakGuardLogin, AServiceThatDoesNotGuardThisNetworkLetsTheLoginGoOn) {
    leakGuard.answer = LeakGuardSwitch::Result::NotHere;
    Boot("");
    EXPECT_TRUE(prompt.texts().isEmpty());
    ASSERT_NE(Tunnel(), nullptr);
    EXPECT_FALSE(Tunnel()->connectedWith.isEmpty());
}

TEST_F(LeakGuardLogin, TheLogoutTakesTheGuardAway) {
    CTarvoClientDlg& c = Boot("");
    leakGuard.calls.clear();
    c.Logout();
    EXPECT_EQ(leakGuard.calls, QStringList{"off"});
}

}  // namespace
}  // namespace nuv::test
