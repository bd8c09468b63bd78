// The check that a wake-up or a changed network asks for, against the session stand-in: a
// session that answers changes nothing; one that does not takes the road of a lost tunnel.
#include <QRandomGenerator>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "app/LinkCheckPacer.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

class TunnelUpAt final : public VPN {
public:
    explicit TunnelUpAt(Trace& trace) : trace_(trace) {}
    void Stop() override { trace_ << "tunnel.stop"; }
    int Connect(TunnelEvents*, const QString&, const QString&, const QString&) override {
        trace_ << "tunnel.connect";
        return 0;
    }
    void Disconnect() override { trace_ << "tunnel.disconnect"; }
    QString GetTunnelAddress() override { return QStringLiteral("10.8.0.6"); }
    QString GetStatisticsText() override { return {}; }

private:
    Trace& trace_;
};

class LinkCheck : public ClientFixture {
protected:
    LinkCheck()
        : host_(QStringLiteral("127.%1.%2.%3")
                    .arg(QRandomGenerator::global()->bounded(1, 255))
                    .arg(QRandomGenerator::global()->bounded(0, 256))
                    .arg(QRandomGenerator::global()->bounded(1, 255))) {}

    // A session in use: logged in, its list shown, switched to its one address; then
    // `afterwards` from the server.
    CTarvoClientDlg& InUse(const QJsonArray& afterwards) {
        QJsonArray script{
            QJsonObject{{"expect", "login"},
                        {"parent_id", "P1"},
                        {"user_id", "NUV@kim"},
                        {"address", "10.8.0.6"},
                        {"name", "PC-7"},
                        {"tunneled", 0},
                        {"dynamic", 0}},
            S::SendType(7),
            S::Expect("list"),
            S::Send({{"type", 10},
                     {"fixed", QJsonArray{QJsonObject{{"ip", "10.0.0.1"}, {"state", 1}}}}}),
            QJsonObject{{"expect", "change"}, {"address", "10.0.0.1"}},
            S::Expect("reported"),
            S::Send({{"type", 12}, {"address", "10.0.0.1"}}),
        };
        for (const auto& step : afterwards) script.append(step);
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
        c.ServiceType = 1;
        c.RedialCount = 3;
        c.RedialOnLinkFailure = 1;
        c.link.SetTunnel(std::make_unique<TunnelUpAt>(trace));
        c.ConfigureForProduct();
        c.StartSessionClient();
        EXPECT_TRUE(ProcessEventsUntil([&] { return c.ips.CurrentIP == "10.0.0.1"; }));
        return c;
    }

    QString host_;
    std::unique_ptr<SessionStandIn> server;
};

TEST_F(LinkCheck, ASessionThatAnswersChangesNothing) {
    CTarvoClientDlg& c =
        InUse({S::Expect("reported"), S::Send({{"type", 25}, {"addresses", QJsonArray{}}})});
    const auto texts = view.texts;
    const QByteArray log = TodaysLog();
    const QString row = c.ips.IpList.GetItemText(0, 3);
    trace.clear();

    c.CheckLinks();
    ASSERT_TRUE(server->WaitForCount("check", 1, 5));  // the probe is the fifth frame
    ASSERT_TRUE(ProcessEventsUntil([&] { return !timers.IsRunning(ids::kLinkProbeTimer); }));
    ProcessEventsUntil([] { return false; }, 200);

    EXPECT_TRUE(server->FailedChecks().isEmpty())
        << server->FailedChecks().join('\n').toStdString();
    EXPECT_EQ(view.texts, texts);
    EXPECT_EQ(TodaysLog(), log);
    EXPECT_EQ(c.ips.IpList.GetItemText(0, 3), row);
    EXPECT_EQ(c.ips.CurrentIP, "10.0.0.1");
    EXPECT_TRUE(c.link.TunnelConnected);
    EXPECT_EQ(server->Count("closed"), 0);
    EXPECT_FALSE(trace.contains("tunnel.stop"));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(LinkCheck, ASessionThatDoesNotAnswerTakesTheRoadOfALostTunnel) {
    CTarvoClientDlg& c = InUse({S::Expect("reported")});
    c.CheckLinks();
    ASSERT_TRUE(server->WaitForCount("check", 1, 5));  // the probe is the fifth frame
    ASSERT_TRUE(timers.IsRunning(ids::kLinkProbeTimer));
    // A second request while the probe waits sends nothing more.
    c.CheckLinks();

    c.OnTimer(ids::kLinkProbeTimer);  // no answer in time
    EXPECT_TRUE(trace.contains("tunnel.stop"));
    EXPECT_FALSE(c.link.TunnelConnected);
    EXPECT_TRUE(TodaysLog().contains(AnsiFitting("VPN터널이 끊어짐", 100)));
    EXPECT_TRUE(timers.IsRunning(ids::kReconnectCountdownTimer));
    EXPECT_TRUE(c.ips.CurrentIP.isEmpty());
    ASSERT_TRUE(server->WaitForCount("closed", 1, 1));
    EXPECT_EQ(server->Count("frame", 1), 5);  // login, list, change, reported, one probe
}

TEST_F(LinkCheck, NothingToCheckWithoutATunnelOrDuringALogout) {
    for (const bool loggingOut : {false, true}) {
        SCOPED_TRACE(loggingOut);
        client.reset();
        server.reset();  // the next one listens on the same address
        CTarvoClientDlg& c = InUse({});
        if (loggingOut)
            c.link.BeginLogout();
        else
            c.link.ClearConnected();
        c.CheckLinks();
        EXPECT_FALSE(timers.IsRunning(ids::kLinkProbeTimer));
        c.OnTimer(ids::kLinkProbeTimer);  // a stray expiry does nothing either
        EXPECT_FALSE(trace.contains("tunnel.stop"));
    }
}

TEST(LinkCheckPacer, AFloodOfRequestsGivesOneCheckAtOnceAndOneAtTheEndOfTheGap) {
    int checks = 0;
    LinkCheckPacer pacer([&] { ++checks; }, 300);
    for (int i = 0; i < 100; ++i) pacer.Request();
    EXPECT_EQ(checks, 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return checks == 2; }, 5000));
    ProcessEventsUntil([] { return false; }, 700);
    EXPECT_EQ(checks, 2);
    // Quiet for longer than the gap: the next request is checked at once again.
    pacer.Request();
    EXPECT_EQ(checks, 3);
}

}  // namespace
}  // namespace nuv::test
