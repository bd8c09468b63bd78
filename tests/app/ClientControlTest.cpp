// The command line's view of the main window object: the window's switching rules with their
// texts returned instead of shown, the rows as the list shows them, and the events it publishes.
#include <QTcpServer>
#include <QTcpSocket>

#include "ClientFixture.h"
#include "app/ClientControl.h"
#include "session/ClientSock.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

FixedIpEntry Fixed(const char* address, quint32 state) {
    return {QString::fromLatin1(address), 0, state, 30, QString()};
}

class ClientControlTest : public ClientFixture {
protected:
    // A fixed-IP window logged in, its session connected to a loopback peer, with `entries`.
    CTarvoClientDlg& LoggedIn(const QList<FixedIpEntry>& entries) {
        CTarvoClientDlg& c = Start();
        c.ServiceType = 1;
        c.ConfigureForProduct();
        c.ShowMainWindow();
        EXPECT_TRUE(peer_.listen(QHostAddress::LocalHost));
        ClientSock::Events events;
        events.onConnect = [](ClientSock& s, int error) { s.Connected = error == 0; };
        c.session.Adopt(std::make_unique<ClientSock>(std::move(events)));
        c.session.SessionSocket->Create();
        c.session.SessionSocket->Connect(QStringLiteral("127.0.0.1"), peer_.serverPort());
        EXPECT_TRUE(ProcessEventsUntil([&] { return c.session.SessionSocket->Connected; }));
        c.ips.UseCheckedIPs({"10.0.0.1", "10.0.0.2"});
        c.OnIpListMessage({entries, {}});
        c.OnChangeIpDone(entries.first().address);
        prompt.shown.clear();
        return c;
    }

    QTcpServer peer_;
};

TEST_F(ClientControlTest, SwitchesByTheWindowsRulesAndReturnsItsTextsWithoutABox) {
    CTarvoClientDlg& c =
        LoggedIn({Fixed("10.0.0.1", 1), Fixed("10.0.0.2", 1), Fixed("10.0.0.3", 0)});
    ClientControl control(c);

    // The row in use and an unusable row refuse as a double-click would.
    EXPECT_EQ(control.SwitchTo("10.0.0.1").refusal, "사용중인 IP 입니다.");
    EXPECT_EQ(control.SwitchTo("10.0.0.3").refusal, "사용중인 IP 입니다.");
    EXPECT_EQ(control.SwitchTo("10.9.9.9").refusal, "목록에 없는 IP 입니다.");
    // The button's rule: the next checked candidate.
    const control::SwitchStart next = control.SwitchToNext();
    EXPECT_EQ(next.requested, "10.0.0.2");
    EXPECT_TRUE(next.refusal.isEmpty());
    c.OnChangeIpDone("10.0.0.2");
    c.ips.IpList.SetCheck(0, false);
    c.ips.IpList.SetCheck(1, false);
    EXPECT_EQ(control.SwitchToNext().refusal, "체크된 IP가 없거나 대기인 IP가 없습니다.");
    EXPECT_TRUE(prompt.shown.empty());

    // Without a session nothing is sent anywhere.
    c.session.SessionSocket->Connected = false;
    EXPECT_FALSE(control.SwitchTo("10.0.0.1").refusal.isEmpty());
    EXPECT_TRUE(control.SwitchTo("10.0.0.1").requested.isEmpty());
}

TEST_F(ClientControlTest, StatusRowsAndEventsFollowTheWindow) {
    CTarvoClientDlg& c = LoggedIn({Fixed("10.0.0.1", 1), Fixed("10.0.0.2", 1)});
    ClientControl control(c);
    EXPECT_TRUE(control.Status().loggedIn);
    EXPECT_EQ(control.Status().currentAddress, "10.0.0.1");
    const QList<control::ListRow> rows = control.Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].state, "사용");
    EXPECT_TRUE(rows[0].checked);
    EXPECT_EQ(rows[1].state, "대기");
    EXPECT_EQ(rows[1].days, "30일");

    QStringList heard;
    c.eventFeed.Subscribe([&](const control::ClientEvent& event) {
        heard << control::NameOf(event.kind) + u' ' + event.address + u' ' + event.text;
    });
    c.OnChangeIpDone("10.0.0.2");
    c.OnChangeIpFailed();
    c.OnIpFreed("10.0.0.1");
    c.Logout();
    EXPECT_EQ(heard,
              (QStringList{"switched 10.0.0.2 ", "switchFailed  아이피 적용에 실패하였습니다.",
                           "ipFreed 10.0.0.1 ", "loggedOut  "}));
    EXPECT_FALSE(control.Status().loggedIn);
}

}  // namespace
}  // namespace nuv::test
