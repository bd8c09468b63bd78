// PPTP and L2TP through the tunnel service: PptpClient and the link watcher over the
// service's remote-access layer, against a stand-in service.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/MessagePump.h"
#include "support/TestSupport.h"
#include "tunnel/PptpClient.h"
#include "tunnel/RasLinkWatcher.h"
#include "tunnel/ServiceTunnelFactory.h"
#include "tunnel/TunnelEvents.h"
#include "tunnel/TunnelServiceChannel.h"
#include "tunnel/TunnelServiceStandIn.h"

namespace nuv::test {
namespace {

using namespace tunnelproto;

class RasWindow final : public TunnelEvents {
public:
    void OnRasDialEvent(int state, int error) override { seen.emplace_back(state, error); }
    void OnOvpnEvent(int, int) override {}
    std::vector<std::pair<int, int>> seen;
};

using Steps = std::vector<std::pair<int, int>>;

// A complete dial. Of these seven events only the six RasEvents reach the window; the address is
// read back through GetTunnelAddress, so tests wait for six entries.
const std::vector<Event> kDialUp = {
    RasEvent{ras::kPortOpened, 0},   RasEvent{ras::kDeviceConnected, 0},
    RasEvent{ras::kAuthenticate, 0}, RasEvent{ras::kAuthenticated, 0},
    RasEvent{ras::kProjected, 0},    TunnelAddress{QStringLiteral("10.0.0.5")},
    RasEvent{ras::kConnected, 0}};

class ServiceRasFixture : public ::testing::Test {
protected:
    ServiceRasFixture() {
        TunnelServiceSettings s;
        s.socketPath = socketPath;
        s.pump = &pump;
        channel = std::make_unique<TunnelServiceChannel>(s);
    }

    std::unique_ptr<PptpClient> Client(quint32 protocol, QString key = {}) {
        PptpSetup setup;
        // Every client of a test shares the one channel, which is how a later client or request
        // can affect an earlier tunnel.
        setup.layer = &ServiceRasLayerOf(*channel);
        setup.pump = &pump;
        setup.prompt = &prompt;
        setup.installFolder = home.path();
        setup.preSharedKey = std::move(key);
        return std::make_unique<PptpClient>(protocol, std::move(setup));
    }

    // Up requests are answered and followed by `afterUp`; Down ends the tunnel.
    void Serve(std::vector<Event> afterUp) {
        // The script outlives this call, so it keeps its own copy of afterUp. Calling Serve again
        // replaces the script for the next dial.
        service.script = [this, afterUp](const Request& r) {
            // The report goes out ahead of the answer to the same Status request. Its last two
            // numbers are the counters the statistics test expects.
            if (std::holds_alternative<Status>(r))
                service.Send(StatusReport{TunnelState::Up, TunnelProtocol::L2tp, true,
                                          QStringLiteral("10.0.0.5"), 1536, 2048});
            // The answer precedes the dial events, so Connect can return 0 before the outcome of
            // the dial is known.
            service.Answer(r);
            if (std::holds_alternative<PptpUp>(r) || std::holds_alternative<L2tpUp>(r))
                for (const Event& e : afterUp) service.Send(e);
            // This is the only place the script ends a tunnel, so a TunnelEnded seen without a
            // Down was sent by the test itself.
            if (std::holds_alternative<Down>(r))
                service.Send(TunnelEnded{ras::kErrorUserDisconnection, QStringLiteral("hung up")});
        };
    }

    std::unique_ptr<RasLinkWatcher> Watch(PptpClient& client) {
        RasLinkWatcher::Hooks hooks;
        // Fixed answers describe a connected tunnel with no logout under way, the situation in
        // which the tests expect a lost link to be posted.
        hooks.tunnelConnected = [] { return true; };
        hooks.loggingOut = [] { return false; };
        hooks.postLinkLost = [this] { linkLost = true; };
        return std::make_unique<RasLinkWatcher>(client.Layer(), client.ConnectionHandle(),
                                                std::move(hooks));
    }

    TempFolder home;
    QString socketPath = home.file(QStringLiteral("tunneld.sock"));
    TunnelServiceStandIn service{socketPath};
    EventLoopPump pump;
    ScriptedPrompt prompt;
    RasWindow window;
    // Atomic, so the watcher's hook may set it from another thread while the test polls it.
    std::atomic<bool> linkLost{false};
    std::unique_ptr<TunnelServiceChannel> channel;
};

TEST_F(ServiceRasFixture, PptpDialStatesReachTheWindowAndTheEndReachesTheWatcher) {
    Serve(kDialUp);
    auto client = Client(PptpClient::kPptp);
    ASSERT_EQ(client->Connect(&window, "user1", "pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.seen.size() >= 6; }));
    EXPECT_EQ(window.seen, (Steps{{1, 0}, {3, 0}, {5, 0}, {14, 0}, {18, 0}, {8192, 0}}));
    ASSERT_EQ(service.Count<PptpUp>(), 1);
    EXPECT_EQ(*service.Last<PptpUp>(), (PptpUp{"203.0.113.7", "user1", "pw"}));
    EXPECT_EQ(client->QueryConnectStatus(), ras::kConnected);
    EXPECT_EQ(client->GetTunnelAddress(), QStringLiteral("10.0.0.5"));

    auto watcher = Watch(*client);
    service.Send(TunnelEnded{ras::kErrorRemoteDisconnection, QStringLiteral("peer hung up")});
    ASSERT_TRUE(WaitUntil([&] { return linkLost.load(); }));
    EXPECT_EQ(client->QueryConnectStatus(), ras::kDisconnected);
    EXPECT_EQ(client->GetTunnelAddress(), QString());
    // A link that is gone needs no hang-up from the service.
    client->Disconnect();
    EXPECT_EQ(service.Count<Down>(), 0);
    // Still the six dial states: the remote end was told to the watcher and added nothing here.
    EXPECT_EQ(window.seen.size(), 6u);
}

TEST_F(ServiceRasFixture, L2tpAsksForTheServicesKeyWithoutEverSendingOne) {
    Serve(kDialUp);
    const QString key = QStringLiteral("k3y-Secret1");
    // Protocol 3 leads to an L2tpUp request. The key is put in the setup only so the test can
    // prove it goes nowhere.
    auto client = Client(3, key);
    ASSERT_EQ(client->Connect(&window, "user1", "pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.seen.size() >= 6; }));
    ASSERT_EQ(service.Count<L2tpUp>(), 1);
    // The final true stands in for the key: it asks for the service's own, and the request carries
    // no key text.
    EXPECT_EQ(*service.Last<L2tpUp>(), (L2tpUp{"203.0.113.7", "user1", "pw", true}));
    EXPECT_FALSE(service.received.contains(key.toUtf8()));
    EXPECT_FALSE(ReadBytes(client->PhoneBookPath()).contains(key.toUtf8()));

    // The counters come from the service's report; the tool tip's tick does not wait for it.
    QString text;
    ASSERT_TRUE(WaitUntil([&] {
        text = client->GetStatisticsText();
        return text != PptpClient::StatisticsText(0, 0);
    }));
    EXPECT_EQ(text, PptpClient::StatisticsText(1536, 2048));

    client->Disconnect();  // returns once the service says the tunnel ended
    EXPECT_EQ(service.Count<Down>(), 1);
    QList<RasConnInfo> active;
    // Starts at -1 so that the 0 below must have been written by the call.
    int count = -1;
    EXPECT_EQ(client->Layer().EnumConnections(20, &active, &count), ras::kSuccess);
    EXPECT_EQ(count, 0);
}

// How a dial that never came up ends: the window hears the failed step once, with the code
// the main window reports.
struct DialEnding {
    const char* name;
    std::vector<Event> events;  // after the answer; empty: the service goes away
    Steps expected;
};

TEST_F(ServiceRasFixture, ADialThatEndsBeforeItIsUpIsReportedOnce) {
    // A step that carries an error is the report, so the 691 in the following TunnelEnded adds
    // nothing. With no failed step, the last state heard is repeated with an error: state 1 gives
    // {1, 0} and then {1, kErrorPortDisconnected}. The case that breaks the connection comes last,
    // so the others run on an intact one.
    const DialEnding cases[] = {
        {"step failed",
         {RasEvent{ras::kPortOpened, 0}, RasEvent{ras::kAuthenticate, 691},
          TunnelEnded{691, QStringLiteral("authentication failed")}},
         {{1, 0}, {5, 691}}},
        {"ended without a step's error",
         {RasEvent{ras::kPortOpened, 0}, TunnelEnded{0, QStringLiteral("pppd ended")}},
         {{1, 0}, {1, ras::kErrorPortDisconnected}}},
        {"service gone", {RasEvent{ras::kPortOpened, 0}}, {{1, 0}, {1, kNoTunnelService}}},
    };
    for (const DialEnding& c : cases) {
        SCOPED_TRACE(c.name);
        window.seen.clear();
        Serve(c.events);
        auto client = Client(PptpClient::kPptp);
        ASSERT_EQ(client->Connect(&window, "u", "p", "203.0.113.7"), 0);
        ASSERT_TRUE(WaitUntil([&] { return window.seen.size() >= 1; }));
        // A single event marks the case without a TunnelEnded. The wait above makes sure state 1
        // was heard before the connection goes.
        if (c.events.size() == 1) service.DropClient();
        ASSERT_TRUE(WaitUntil([&] { return window.seen.size() >= c.expected.size(); }));
        // Leaves time for a second report to turn up, which the exact comparison would then catch.
        Settle();
        EXPECT_EQ(window.seen, c.expected);
        // The failure path hangs up; that returns at once for a connection that ended.
        client->Disconnect();
    }
}

TEST_F(ServiceRasFixture, ALinkLostToABrokenServiceReachesTheWatcher) {
    // The second round starts on a channel the first left Broken, so it also shows that a new
    // Connect works after a loss.
    for (const bool garbage : {false, true}) {
        SCOPED_TRACE(garbage ? "garbage frame" : "connection closed");
        // The fixture is shared by both rounds; a leftover true would end the wait below at once.
        linkLost = false;
        window.seen.clear();
        Serve(kDialUp);
        auto client = Client(PptpClient::kPptp);
        ASSERT_EQ(client->Connect(&window, "u", "p", "203.0.113.7"), 0);
        ASSERT_TRUE(WaitUntil([&] { return window.seen.size() >= 6; }));
        auto watcher = Watch(*client);
        if (garbage)
            service.SendRaw(
                QByteArray::fromHex("00000003"
                                    "01ff00"));
        else
            service.DropClient();
        ASSERT_TRUE(WaitUntil([&] { return linkLost.load(); }));
        EXPECT_EQ(channel->CurrentState(), TunnelServiceChannel::State::Broken);
        EXPECT_EQ(client->QueryConnectStatus(), ras::kDisconnected);
        client->Disconnect();
        Settle();
        EXPECT_EQ(window.seen.size(), 6u);  // the watcher, not the dial, tells of the loss
    }
}

TEST_F(ServiceRasFixture, AnOpenVpnTunnelReplacesTheDialSilently) {
    Serve(kDialUp);
    auto client = Client(PptpClient::kPptp);
    ASSERT_EQ(client->Connect(&window, "u", "p", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.seen.size() >= 6; }));
    auto watcher = Watch(*client);
    // The same connection brings up OpenVPN: the service drops the PPTP tunnel without a word.
    ASSERT_TRUE(channel->Ask(OpenVpnUp{"10.1.2.3", "", "u", "p"}).Accepted());
    // No TunnelEnded is sent here, since Serve sends one only for Down, so the watcher must finish
    // because the tunnel was replaced.
    ASSERT_TRUE(WaitUntil([&] { return watcher->Finished(); }));
    QList<RasConnInfo> active;
    int count = -1;
    client->Layer().EnumConnections(20, &active, &count);
    EXPECT_EQ(count, 0);
    // Stopping a PPTP tunnel now must not take the OpenVPN tunnel down.
    client->Stop();
    client->Disconnect();
    // Counted after both Stop and Disconnect: a Down from either would have reached the service
    // that now runs OpenVPN.
    EXPECT_EQ(service.Count<Down>(), 0);
    EXPECT_EQ(window.seen.size(), 6u);
}

}  // namespace
}  // namespace nuv::test
