#include <QRandomGenerator>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "platform/IniFile.h"
#include "session/ClientSock.h"
#include "storage/DynamicHistoryFile.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

// A tunnel that carries nothing. Its fixed address has to equal the "address" that the login step
// in Connect expects, so the two are changed together.
class TunnelAt final : public VPN {
public:
    void Stop() override {}
    int Connect(TunnelEvents*, const QString&, const QString&, const QString&) override {
        return 0;
    }
    void Disconnect() override {}
    QString GetTunnelAddress() override { return QStringLiteral("10.8.0.6"); }
    QString GetStatisticsText() override { return {}; }
};

// From the session login to the first switch, against the session stand-in on a loopback
// address of its own (the client always dials the session port).
class IpListRoad : public ClientFixture {
protected:
    IpListRoad()
        : host_(QStringLiteral("127.%1.%2.%3")
                    .arg(QRandomGenerator::global()->bounded(1, 255))
                    .arg(QRandomGenerator::global()->bounded(0, 256))
                    .arg(QRandomGenerator::global()->bounded(1, 255))) {}

    CTarvoClientDlg& Connect(int serviceType, const QJsonArray& steps) {
        QJsonObject login{{"expect", "login"},
                          {"parent_id", "P1"},
                          {"user_id", "NUV@kim"},
                          {"address", "10.8.0.6"},
                          {"name", "PC-7"},
                          {"tunneled", 0},
                          {"dynamic", serviceType == 2 ? 1 : 0}};
        // The client is given a product for both service types, but the script expects one in the
        // login only for the dynamic type.
        if (serviceType == 2) login["product"] = "D-1";
        QJsonArray script{login, S::SendType(7), S::Expect("list")};
        // Appended one by one: appending the whole array would nest it as a single step.
        for (const auto& step : steps) script.append(step);
        server = std::make_unique<SessionStandIn>(
            QJsonObject{{"connections", QJsonObject{{"1", script}}}}, host_, 10010);
        EXPECT_TRUE(server->ready());
        CTarvoClientDlg& c = Start();
        c.link.MarkConnected();
        c.ServerAddress = host_;
        c.account.SetParent("P1");
        c.account.SetTyped("NUV@kim", c.account.Password);
        c.ComputerName = "PC-7";
        c.Protocol = 2;
        c.ServiceType = serviceType;
        c.account.SetProduct("D-1");
        c.link.SetTunnel(std::make_unique<TunnelAt>());
        c.ConfigureForProduct();
        c.StartSessionClient();
        return c;
    }

    // An empty list only says that nothing has failed so far, so this is called after the wait for
    // the effect of the script's last step. The joined text puts each failed check into the test
    // output.
    void ExpectChecksPassed() {
        EXPECT_TRUE(server->FailedChecks().isEmpty())
            << server->FailedChecks().join('\n').toStdString();
    }

    QString host_;
    std::unique_ptr<SessionStandIn> server;
};

QJsonObject Change(const char* address) {
    return {{"expect", "change"}, {"address", address}};
}

TEST_F(IpListRoad, FixedListToTheFirstSwitch) {
    // The address used last time is unusable now: the first checked free one is chosen.
    WriteBytes(InstallFile("NUVClientSetup.ini"), "[Entry]\r\nLastUsedIP=10.0.0.1\r\n");
    WriteBytes(InstallFile("CheckedIP"), FromHex("0a000001 0a000003"));
    Connect(1, {S::Send({{"type", 10},
                         {"fixed", QJsonArray{QJsonObject{{"ip", "10.0.0.1"}, {"state", 0}},
                                              QJsonObject{{"ip", "10.0.0.2"}, {"state", 1}},
                                              QJsonObject{{"ip", "10.0.0.3"}, {"state", 1}}}}}),
                Change("10.0.0.3"), S::Expect("reported"),
                S::Send({{"type", 12}, {"address", "10.0.0.3"}})});
    ASSERT_TRUE(ProcessEventsUntil([&] { return client->ips.CurrentIP == "10.0.0.3"; }));
    ExpectChecksPassed();
    CTarvoClientDlg& c = *client;
    EXPECT_EQ(c.ips.IpList.GetItemText(2, 3), "사용");
    EXPECT_EQ(c.ips.IpList.GetItemText(2, 5), "PC-7");
    EXPECT_EQ(c.ips.IpList.GetItemData(2)->background, 0x0080FF80);
    EXPECT_EQ(view.texts.value(ids::kCurrentIpText), "10.0.0.3");
    EXPECT_EQ(view.texts.value(ids::kStatusText), "- 고정 IP 연결 성공 -");
    EXPECT_EQ(IniFile(InstallFile("NUVClientSetup.ini")).ReadString("Entry", "LastUsedIP"),
              "10.0.0.3");
    EXPECT_TRUE(TodaysLog().contains(AnsiFitting("10.0.0.3로 IP변경 완료", 100)));
    EXPECT_FALSE(timers.IsRunning(ids::kSessionWatchdogTimer));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(IpListRoad, DynamicListToTheFirstSwitchRecordsTheHistory) {
    // A single address leaves no doubt about which one the client asks for, whatever the order of
    // a dynamic list.
    Connect(2, {S::Send({{"type", 10}, {"dynamic", QJsonArray{QJsonObject{{"ip", "10.1.0.7"}}}}}),
                Change("10.1.0.7"), S::Expect("reported"),
                S::Send({{"type", 12}, {"address", "10.1.0.7"}})});
    ASSERT_TRUE(ProcessEventsUntil([&] { return client->ips.CurrentIP == "10.1.0.7"; }));
    ExpectChecksPassed();
    // The state stands in column 2 of the dynamic list, but in column 3 of the fixed one.
    EXPECT_EQ(client->ips.IpList.GetItemText(0, 2), "사용");
    EXPECT_EQ(view.texts.value(ids::kStatusText), "- 유동 IP 연결 성공 -");
    // Comparing for equality works because the test clock moves only when a test advances it.
    EXPECT_EQ(LoadDynamicHistory(InstallFile("DynamicIPUse")).value("10.1.0.7"),
              clock.NowUtcSeconds());
    EXPECT_TRUE(TodaysLog().contains(AnsiFitting("10.1.0.7로 IP변경 완료", 100)));
}

TEST_F(IpListRoad, AMalformedNoticeLeavesTheRowsAsTheyWere) {
    Connect(1, {S::Send({{"type", 10},
                         {"fixed", QJsonArray{QJsonObject{{"ip", "10.0.0.1"}, {"state", 1}},
                                              QJsonObject{{"ip", "10.0.0.2"}, {"state", 1}}}}}),
                // Two addresses announced, one sent.
                S::Send({{"type", 17}, {"addresses", QJsonArray{"10.0.0.1"}}, {"arg", 2}})});
    ASSERT_TRUE(server->WaitForCount("closed", 1, 1));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !client->session.SessionSocket->IsOpen(); }));
    CTarvoClientDlg& c = *client;
    ASSERT_EQ(c.ips.IpList.GetItemCount(), 2);
    for (int row : {0, 1}) {
        EXPECT_EQ(c.ips.IpList.GetItemText(row, 3), "대기");
        EXPECT_EQ(c.ips.IpList.GetItemText(row, 5), "");
        EXPECT_EQ(c.ips.IpList.GetItemData(row)->background, -1);
    }
}

}  // namespace
}  // namespace nuv::test
