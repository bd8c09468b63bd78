/*
 * Checks PptpClient against a remote-access layer that answers from plain fields, so these tests
 * dial nothing. The fixture owns the layer, a counting pump, a prompt and a window, and gives its
 * clients pointers to the first three, while the window goes in with Connect. A test sets result
 * fields, calls the client and compares the recorded calls, which pins down their order as well as
 * their arguments. Progress runs the other way: the layer keeps the notifier from Dial and the
 * test fires it by hand. The last test instead asks the factory which tunnel class belongs to a
 * protocol number.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/MessagePump.h"
#include "support/TestSupport.h"
#include "tunnel/PptpClient.h"
#include "tunnel/ServiceOvpnTunnel.h"
#include "tunnel/ServiceTunnelFactory.h"
#include "tunnel/TunnelEvents.h"

namespace nuv::test {
namespace {

// A remote-access layer that answers from fields and records every call.
class ScriptedRasLayer final : public RasLayer {
public:
    int SetEntryProperties(const QString& book, const QString& name, const RasEntry& e) override {
        // Keeps the last part of the phone book path alone, so the expected strings do not depend
        // on the temporary folder.
        calls << QStringLiteral("entry %1 %2 %3")
                     .arg(book.section(u'/', -1), name, e.localPhoneNumber);
        entry = e;
        return entryResult;
    }
    int SetCredentials(const QString&, const QString& name, const RasCredentials& c) override {
        calls << QStringLiteral("credentials %1 %2 %3").arg(name).arg(c.mask).arg(c.password);
        return credentialsResult;
    }
    int Dial(const QString&, const RasDialParams& p, RasDialNotifier n, RasHandle* h) override {
        calls << QStringLiteral("dial %1 %2 %3").arg(p.entryName, p.userName, p.password);
        // Kept so that a test can play the layer's part later and report progress after Dial has
        // returned.
        notifier = std::move(n);
        *h = 77;
        return dialResult;
    }
    // Counts the query before judging it, so `goneAfterQueries = 4` means queries 1 to 4 are
    // answered and the fifth finds the handle invalid. Handles other than the 77 given out by Dial
    // are unknown from the start.
    int GetConnectStatus(RasHandle h, RasConnStatus* s) override {
        ++statusQueries;
        if (statusQueries > goneAfterQueries) return ras::kErrorInvalidHandle;
        if (h != 77) return ras::kErrorInvalidHandle;
        s->state = state;
        return 0;
    }
    int HangUp(RasHandle h) override {
        calls << QStringLiteral("hangup %1").arg(h);
        return failHangUpOf == h ? 668 : 0;
    }
    int EnumConnections(int capacity, QList<RasConnInfo>* out, int* count) override {
        calls << QStringLiteral("enum %1").arg(capacity);
        *count = int(active.size());
        // The count is already set when the call fails, while the list stays untouched. A client
        // that looked at the count and not at the result would be caught by this.
        if (enumResult != 0) return enumResult;
        *out = active;
        return 0;
    }
    int GetProjectionIp(RasHandle, QString* a) override {
        *a = QStringLiteral("10.0.0.5");
        // The address is written even when the result is an error, so the client has to go by the
        // result.
        return projectionResult;
    }
    int GetConnectionStatistics(RasHandle, RasStats* s) override {
        // Junk counters that stay in place when the call fails; a client that used them would show
        // 999 bytes instead of 0.
        s->bytesXmited = 999;
        s->bytesRcved = 999;
        if (statisticsResult != 0) return statisticsResult;
        *s = stats;
        return 0;
    }
    int ConnectionNotification(RasHandle, std::shared_ptr<RasNotificationEvent>) override {
        return 0;
    }

    QStringList calls;
    RasEntry entry;
    RasDialNotifier notifier;
    QList<RasConnInfo> active;
    int entryResult = 0, credentialsResult = 0, dialResult = 0, enumResult = 0;
    int projectionResult = 0, statisticsResult = 0;
    int state = ras::kConnected;
    int statusQueries = 0;
    // So high that the connection counts as never gone unless a test lowers it.
    int goneAfterQueries = 1 << 30;
    RasHandle failHangUpOf = 0;
    RasStats stats;
};

// Returns at once instead of waiting, so the loops in Disconnect run without real delay and their
// pauses can be counted.
class CountingPump final : public MessagePump {
public:
    void Pump(int ms) override {
        ++pumps;
        lastMs = ms;
    }
    int pumps = 0;
    int lastMs = 0;
};

class RecordingWindow final : public TunnelEvents {
public:
    // Written as state/error: state 5 with error 691 becomes "5/691".
    void OnRasDialEvent(int w, int l) override { events << QStringLiteral("%1/%2").arg(w).arg(l); }
    void OnOvpnEvent(int, int) override {}
    QStringList events;
};

class PptpClientTest : public ::testing::Test {
protected:
    // The client gets pointers to members of the fixture and must not outlive it. The default key
    // is set for protocol 1 too, which shows that PPTP leaves it alone.
    PptpClient Make(quint32 protocol, QString key = QStringLiteral("abcdefghijk")) {
        return PptpClient(protocol, PptpSetup{&layer, &pump, &prompt, home.path(), key});
    }
    TempFolder home;
    ScriptedRasLayer layer;
    CountingPump pump;
    ScriptedPrompt prompt;
    RecordingWindow window;
};

TEST_F(PptpClientTest, PptpConnectStopsWritesTheEntryAndDials) {
    PptpClient pptp = Make(1);
    EXPECT_EQ(pptp.PhoneBookPath(), home.file(QStringLiteral("NUVRasEntry")));
    EXPECT_EQ(pptp.Connect(&window, "kim", "pw", "203.0.113.7"), 0);
    // Connect first lists the active connections, which is its Stop, and then writes the entry the
    // dial refers to by name. No credentials call appears for protocol 1.
    EXPECT_EQ(layer.calls,
              QStringList({"enum 20", "entry NUVRasEntry NUV 203.0.113.7", "dial NUV kim pw"}));
    EXPECT_EQ(pptp.ConnectionHandle(), 77u);
    // Progress goes to the window given to Connect.
    layer.notifier(ras::kAuthenticate, 0);
    layer.notifier(ras::kAuthenticate, 691);
    EXPECT_EQ(window.events, QStringList({"5/0", "5/691"}));
}

TEST_F(PptpClientTest, L2tpStoresThePreSharedKeyBeforeDialling) {
    PptpClient l2tp = Make(3);
    EXPECT_EQ(l2tp.Connect(&window, "kim", "pw", "203.0.113.7"), 0);
    // `mid(2)` skips the list and the entry, which are the same as for PPTP. The key has to be
    // stored before the dial that needs it.
    EXPECT_EQ(layer.calls.mid(2),
              QStringList({"credentials NUV 16 abcdefghijk", "dial NUV kim pw"}));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(PptpClientTest, AFailedKeyStoreShowsItsCodeAndDoesNotDial) {
    layer.credentialsResult = 5;
    PptpClient l2tp = Make(3);
    // The layer's code comes back unchanged, besides being shown to the user.
    EXPECT_EQ(l2tp.Connect(&window, "kim", "pw", "203.0.113.7"), 5);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "RasSetCredentials failed with error 5");
    EXPECT_EQ(prompt.shown[0].caption, "");
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
    EXPECT_FALSE(layer.calls.last().startsWith(QLatin1String("dial")));
}

TEST_F(PptpClientTest, AFailedEntryWriteIsReturnedWithoutKeyOrDial) {
    layer.entryResult = 621;
    PptpClient l2tp = Make(3);
    EXPECT_EQ(l2tp.Connect(&window, "kim", "pw", "203.0.113.7"), 621);
    // The two calls are the list and the failed entry write. Unlike a failed key store, this
    // failure brings up no prompt and is left to the caller.
    EXPECT_EQ(layer.calls.size(), 2);
    EXPECT_TRUE(prompt.shown.empty());
}

// The comparison is exact in case and length: "nuv" and "NUV " with its trailing space stay up,
// and handles 1 and 4 are hung up in list order.
TEST_F(PptpClientTest, StopHangsUpOnlyConnectionsNamedExactlyNUV) {
    layer.active = {
        {1, "NUV", "a"}, {2, "nuv", "a"}, {3, "Office", "b"}, {4, "NUV", "b"}, {5, "NUV ", "a"}};
    Make(1).Stop();
    EXPECT_EQ(layer.calls, QStringList({"enum 20", "hangup 1", "hangup 4"}));
}

TEST_F(PptpClientTest, StopHangsUpNothingWhenTheListFailsAndStopsAtAFailedHangUp) {
    layer.active = {{1, "NUV", "a"}, {2, "NUV", "a"}};
    // The layer reports a count of 2 together with the error, yet no handle may be hung up on the
    // strength of a failed list.
    layer.enumResult = ras::kErrorBufferTooSmall;
    Make(1).Stop();
    EXPECT_EQ(layer.calls, QStringList({"enum 20"}));

    layer.calls.clear();
    layer.enumResult = 0;
    // Handle 1 fails with 668, so handle 2 is not tried although its name matches too.
    layer.failHangUpOf = 1;
    Make(1).Stop();
    EXPECT_EQ(layer.calls, QStringList({"enum 20", "hangup 1"}));
}

TEST_F(PptpClientTest, DisconnectWaitsWithPausesUntilTheConnectionIsGone) {
    PptpClient pptp = Make(1);
    pptp.Connect(&window, "kim", "pw", "s");
    layer.calls.clear();
    layer.goneAfterQueries = 4;  // the first query and three checks still see it
    pptp.Disconnect();
    EXPECT_EQ(layer.calls, QStringList({"hangup 77"}));
    // Query 1 comes before the hang-up. Then each round pauses and asks: queries 2, 3 and 4 still
    // see the connection and the fifth does not, which makes four pauses.
    EXPECT_EQ(pump.pumps, 4);
    EXPECT_GT(pump.lastMs, 0);
}

TEST_F(PptpClientTest, DisconnectGivesUpAfterItsBound) {
    PptpClient pptp = Make(1);
    pptp.Connect(&window, "kim", "pw", "s");
    pptp.Disconnect();  // never gone
    // Without this bound a layer that never lets go would keep Disconnect, and with it the caller,
    // waiting for ever.
    EXPECT_EQ(pump.pumps, PptpClient::kDisconnectChecks);
}

TEST_F(PptpClientTest, DisconnectOfAGoneConnectionReturnsAtOnce) {
    PptpClient pptp = Make(1);  // never dialled: the null handle is unknown
    pptp.Disconnect();
    // Not even a hang-up is recorded: the first status query already fails and ends the method.
    EXPECT_EQ(layer.calls, QStringList());
    EXPECT_EQ(pump.pumps, 0);
}

TEST_F(PptpClientTest, QueryConnectStatusKeepsTheLastStateWhenTheLayerCannotAnswer) {
    PptpClient pptp = Make(1);
    pptp.Connect(&window, "kim", "pw", "s");
    layer.state = ras::kProjected;
    EXPECT_EQ(pptp.QueryConnectStatus(), ras::kProjected);
    // From here on the layer knows no connection, so the answer below can come only from the state
    // the client remembered.
    layer.goneAfterQueries = 0;
    EXPECT_EQ(pptp.QueryConnectStatus(), ras::kProjected);
}

TEST_F(PptpClientTest, StatisticsTextInKiloBytes) {
    struct Case {
        quint32 sent, received;
        const char* text;
    };
    // Bytes are divided by 1024 and shown with two decimals: 1536 gives 1.50, and 1023 gives
    // 0.999, which is rounded up to 1.00.
    const Case cases[] = {
        {0, 0, "송신 : 0.00 KByte\n수신 : 0.00 KByte"},
        {1536, 1536, "송신 : 1.50 KByte\n수신 : 1.50 KByte"},
        {1536, 0, "송신 : 1.50 KByte\n수신 : 0.00 KByte"},
        // Single precision: 2^32-1 bytes round to 4194304.00 KByte.
        {0xFFFFFFFFu, 1023, "송신 : 4194304.00 KByte\n수신 : 1.00 KByte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PptpClient::StatisticsText(c.sent, c.received), QString::fromUtf8(c.text));

    PptpClient pptp = Make(1);
    layer.stats = {1536, 0};
    EXPECT_EQ(pptp.GetStatisticsText(), QString::fromUtf8("송신 : 1.50 KByte\n수신 : 0.00 KByte"));
    layer.statisticsResult = 6;  // no answer: both counters 0
    EXPECT_EQ(pptp.GetStatisticsText(), QString::fromUtf8("송신 : 0.00 KByte\n수신 : 0.00 KByte"));
}

TEST_F(PptpClientTest, TunnelAddressIsEmptyWithoutProjection) {
    PptpClient pptp = Make(1);
    // Needs no dial first: the client passes on what the layer answers for its current handle.
    EXPECT_EQ(pptp.GetTunnelAddress(), "10.0.0.5");
    layer.projectionResult = 730;
    EXPECT_EQ(pptp.GetTunnelAddress(), "");
}

TEST(TunnelFactory, ProtocolsOneAndThreeGetTheRemoteAccessTunnelAndTwoOpenVpn) {
    TempFolder home;
    OvpnSetup setup;
    setup.installFolder = home.path();
    TunnelServiceSettings settings;
    // A socket path in a fresh folder where nothing listens: creating a tunnel must succeed
    // without the service being there.
    settings.socketPath = home.file(QStringLiteral("no-service.sock"));
    TunnelServiceChannel channel(settings);
    for (int protocol : {1, 3}) {
        const std::unique_ptr<VPN> tunnel = CreateServiceTunnel(protocol, setup, channel);
        auto* ras = dynamic_cast<PptpClient*>(tunnel.get());
        ASSERT_NE(ras, nullptr) << protocol;
        EXPECT_EQ(ras->PhoneBookPath(), home.file(QStringLiteral("NUVRasEntry")));
    }
    EXPECT_NE(dynamic_cast<ServiceOvpnTunnel*>(CreateServiceTunnel(2, setup, channel).get()),
              nullptr);
    // Unknown protocol numbers yield a null pointer rather than a default tunnel, so a caller has
    // to check the result.
    for (int protocol : {0, 4}) EXPECT_EQ(CreateServiceTunnel(protocol, setup, channel), nullptr);
}

}  // namespace
}  // namespace nuv::test
