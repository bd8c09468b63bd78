// The OpenVPN tunnel through the tunnel service, against a stand-in service on a Unix socket
// of the test's own.
#include <gtest/gtest.h>

#include "platform/MessagePump.h"
#include "support/TestSupport.h"
#include "tunnel/OvpnOutputLines.h"
#include "tunnel/PptpClient.h"
#include "tunnel/ServiceOvpnTunnel.h"
#include "tunnel/ServiceTunnelFactory.h"
#include "tunnel/TapAdapter.h"
#include "tunnel/TunnelEvents.h"
#include "tunnel/TunnelServiceStandIn.h"
#include "webapi/FormPoster.h"

namespace nuv::test {
namespace {

using namespace tunnelproto;

// Keeps events in order of arrival, but in two separate lists, so the order between a dial event
// and an OpenVPN event is lost.
class RecordingWindow final : public TunnelEvents {
public:
    void OnRasDialEvent(int state, int error) override { ras.emplace_back(state, error); }
    void OnOvpnEvent(int code, int) override { codes.push_back(code); }
    std::vector<int> codes;
    std::vector<std::pair<int, int>> ras;
};

// Only the plain post returns the prepared answer. A tunnel that asked for its bandwidth in
// another way would get an empty text and send a different shaper.
class AnsweringWeb final : public FormPoster {
public:
    QString HttpFormPost(const QString&, const QString&) override { return {}; }
    QString HttpFormPostDirect(const QString&, const QString&) override { return {}; }
    QString HttpFormPostPlain(const QString&, const QString&) override { return answer; }
    QString answer;
};

// Installing and updating always fail, so once a test clears the flag, nothing the tunnel tries
// can bring the device back.
class SwitchableTap final : public TapAdapter {
public:
    bool IsTapInstalled() override { return installed; }
    bool InstallTap() override { return false; }
    bool UpdateTap() override { return false; }
    bool installed = true;
};

class ServiceOvpnFixture : public ::testing::Test {
protected:
    // Tests with a silent service pass a short wait, because each such Connect lasts until the
    // wait runs out.
    TunnelServiceSettings Settings(const QString& path, int answerWaitMs = 5000) {
        TunnelServiceSettings s;
        s.socketPath = path;
        s.pump = &pump;
        s.answerWaitMs = answerWaitMs;
        return s;
    }

    OvpnSetup TunnelSetup() {
        OvpnSetup setup;
        setup.installFolder = home.path();
        setup.webHost = QStringLiteral("web.example");
        setup.web = &web;
        setup.prompt = &prompt;
        setup.pump = &pump;
        setup.tap = &tap;
        return setup;
    }

    // Up requests are accepted and followed by `afterUp`; Down is answered and OpenVPN's end
    // follows, as the service reports it.
    void AcceptUps(std::vector<Event> afterUp) {
        // The list is captured by value because the script outlives this call. The answer goes out
        // before the events: what arrives ahead of it would count as the end of an earlier tunnel.
        service.script = [this, afterUp](const Request& r) {
            service.Answer(r);
            if (std::holds_alternative<OpenVpnUp>(r))
                for (const Event& e : afterUp) service.Send(e);
            if (std::holds_alternative<Down>(r)) {
                service.Send(OvpnEvent{ovpn::kEnded});
                service.Send(TunnelEnded{0, QStringLiteral("stopped")});
            }
        };
    }

    TempFolder home;
    QString socketPath = home.file(QStringLiteral("tunneld.sock"));
    TunnelServiceStandIn service{socketPath};
    EventLoopPump pump;
    AnsweringWeb web;
    ScriptedPrompt prompt;
    SwitchableTap tap;
    RecordingWindow window;
    TunnelServiceChannel channel{Settings(socketPath)};
};

// Five events but only four codes for the window: the address is kept by the tunnel and read
// through GetTunnelAddress.
const std::vector<Event> kComingUp = {
    OvpnEvent{ovpn::kTcpConnected}, OvpnEvent{ovpn::kCertificateChecked},
    TunnelAddress{QStringLiteral("10.8.0.6")}, OvpnEvent{ovpn::kTunnelInterface},
    OvpnEvent{ovpn::kCompleted}};

TEST_F(ServiceOvpnFixture, TheServiceRunsTheTunnelAndItsEventsReachTheWindowInOrder) {
    ASSERT_TRUE(service.Listening());
    AcceptUps(kComingUp);
    web.answer = QStringLiteral("10");
    ServiceOvpnTunnel tunnel(TunnelSetup(), channel);
    ASSERT_EQ(tunnel.Connect(&window, QStringLiteral("user1"), QStringLiteral("pass word"),
                             QStringLiteral("10.1.2.3")),
              0);
    ASSERT_TRUE(WaitUntil([&] { return window.codes.size() >= 4; }));
    EXPECT_EQ(window.codes, (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(tunnel.GetTunnelAddress(), QStringLiteral("10.8.0.6"));
    // The four values and nothing else: the shaper from get_qos's 10 Mbit/s.
    ASSERT_EQ(service.Count<OpenVpnUp>(), 1);
    // 10 Mbit/s in bytes per second is 10 * 1024 * 1024 / 8 = 1310720.
    EXPECT_EQ(*service.Last<OpenVpnUp>(), (OpenVpnUp{"10.1.2.3", "1310720", "user1", "pass word"}));
    // Connect begins with a stop, but with no live tunnel it sends no Down. The test of a replaced
    // tunnel below counts one, because there the first tunnel is still up.
    EXPECT_EQ(service.Count<Down>(), 0);

    tunnel.Disconnect();
    // The request has arrived by the time Disconnect returns, so it is counted without waiting.
    // The end of OpenVPN is a later event and needs the wait below.
    EXPECT_EQ(service.Count<Down>(), 1);
    ASSERT_TRUE(WaitUntil([&] { return window.codes.size() >= 5; }));
    EXPECT_EQ(window.codes.back(), ovpn::kEnded);
    EXPECT_EQ(channel.LiveProtocol(), TunnelProtocol::None);
}

TEST_F(ServiceOvpnFixture, NoBandwidthLimitSendsAnEmptyShaper) {
    AcceptUps({});
    web.answer = QStringLiteral("0");
    ServiceOvpnTunnel tunnel(TunnelSetup(), channel);
    ASSERT_EQ(tunnel.Connect(&window, "u", "p", "10.1.2.3"), 0);
    // Stops the test here if no request came, as the next line reads through the pointer.
    ASSERT_NE(service.Last<OpenVpnUp>(), nullptr);
    EXPECT_EQ(service.Last<OpenVpnUp>()->shaper, QString());
}

TEST_F(ServiceOvpnFixture, TheLastWordsOfAReplacedTunnelNeverReachTheWindow) {
    // The second up arrives while the first tunnel is going down: its end comes before the
    // new tunnel's answer and belongs to the tunnel the client stopped on purpose.
    int ups = 0;
    service.script = [&](const Request& r) {
        // The counter moves only for Up requests, since the type is tested first; the Down between
        // the two Ups does not shift it. On the second Up the old tunnel's end is sent ahead of
        // the answer.
        if (std::holds_alternative<OpenVpnUp>(r) && ++ups == 2) {
            service.Send(OvpnEvent{ovpn::kEnded});
            service.Send(TunnelEnded{0, QStringLiteral("replaced")});
        }
        service.Answer(r);
        if (std::holds_alternative<OpenVpnUp>(r)) service.Send(OvpnEvent{ovpn::kCompleted});
    };
    ServiceOvpnTunnel tunnel(TunnelSetup(), channel);
    ASSERT_EQ(tunnel.Connect(&window, "u", "p", "10.1.2.3"), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.codes.size() >= 1; }));
    ASSERT_EQ(tunnel.Connect(&window, "u", "p", "10.1.2.4"), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.codes.size() >= 2; }));
    // Gives a late end time to arrive; without it the comparison could pass before the unwanted
    // event is delivered.
    Settle();
    EXPECT_EQ(window.codes, (std::vector<int>{5, 5}));
    EXPECT_EQ(service.Count<Down>(), 1);  // the Stop that Connect begins with
}

// The service goes away or talks nonsense while the tunnel is up: the connection is broken, the
// service takes the tunnel down, and the window hears that OpenVPN ended.
struct BreakCase {
    const char* name;
    QByteArray bytes;  // sent after the tunnel came up; empty: the service drops the client
};

// Used for the rows whose body is wrong, so that they do not fail on the length word already,
// which two other rows send by hand.
QByteArray Frame(const QByteArray& body) {
    return FrameOf(body);
}

TEST_F(ServiceOvpnFixture, ABrokenServiceEndsTheTunnelOnce) {
    // Each row breaks one rule of the protocol. The length 00010001 is 65537. The body with the
    // unknown version is otherwise complete: four bytes follow the type 81. The row with the
    // missing field has one byte there, and the one with the left-over byte has five. The bytes c0
    // af can never occur in UTF-8.
    const BreakCase cases[] = {
        {"connection closed", {}},
        {"length word 0", QByteArray(4, '\0')},
        {"length word above the bound", QByteArray::fromHex("00010001") + QByteArray(8, 'x')},
        {"unknown version", Frame(QByteArray::fromHex("0281") + QByteArray::fromHex("00000001"))},
        {"unknown event type", Frame(QByteArray::fromHex("0190"))},
        {"missing field", Frame(QByteArray::fromHex("018100"))},
        {"left-over byte", Frame(QByteArray::fromHex("01810000000100"))},
        {"text not UTF-8", Frame(QByteArray::fromHex("0183"
                                                     "0002"
                                                     "c0af"))},
        {"answer to nothing", EventFrame(Answer{0x21, AnswerCode::Ok, {}})},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelServiceStandIn standIn(home.file(QStringLiteral("b.sock")));
        TunnelServiceChannel own(Settings(home.file(QStringLiteral("b.sock"))));
        RecordingWindow seen;
        standIn.script = [&](const Request& r) {
            standIn.Answer(r);
            standIn.Send(OvpnEvent{ovpn::kCompleted});
        };
        ServiceOvpnTunnel tunnel(TunnelSetup(), own);
        ASSERT_EQ(tunnel.Connect(&seen, "u", "p", "10.1.2.3"), 0);
        ASSERT_TRUE(WaitUntil([&] { return seen.codes.size() >= 1; }));
        if (c.bytes.isEmpty())
            standIn.DropClient();
        else
            standIn.SendRaw(c.bytes);
        ASSERT_TRUE(WaitUntil([&] { return seen.codes.size() >= 2; }));
        // Waiting for two codes would also be satisfied if a second end were on its way; settling
        // first makes the exact comparison prove that the end is reported once.
        Settle();
        EXPECT_EQ(seen.codes, (std::vector<int>{ovpn::kCompleted, ovpn::kEnded}));
        EXPECT_EQ(own.CurrentState(), TunnelServiceChannel::State::Broken);
        EXPECT_FALSE(own.Problem().isEmpty());
        // The next login makes a new connection.
        ASSERT_EQ(tunnel.Connect(&seen, "u", "p", "10.1.2.3"), 0);
        // The first connection is the broken one, so the second Connect must have opened another
        // on the same channel object.
        EXPECT_EQ(standIn.connections, 2);
    }
}

TEST_F(ServiceOvpnFixture, AnEndThatOpenVpnExplainedIsNotReportedAgainWhenTheServiceGoes) {
    service.script = [&](const Request& r) {
        service.Answer(r);
        service.Send(OvpnEvent{ovpn::kAuthFailed});
    };
    ServiceOvpnTunnel tunnel(TunnelSetup(), channel);
    ASSERT_EQ(tunnel.Connect(&window, "u", "p", "10.1.2.3"), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.codes.size() >= 1; }));
    service.DropClient();
    // The window must hear nothing more, so there is no event to wait for; the state of the
    // channel shows that the break was noticed.
    ASSERT_TRUE(
        WaitUntil([&] { return channel.CurrentState() == TunnelServiceChannel::State::Broken; }));
    Settle();
    EXPECT_EQ(window.codes, (std::vector<int>{ovpn::kAuthFailed}));
}

// Connect's result for every way the service can say no, for both kinds of tunnel.
struct RefusalCase {
    const char* name;
    // 1 is PPTP, 2 is OpenVPN and 3 is L2TP, as CreateServiceTunnel takes them.
    int protocol;
    std::function<void(TunnelServiceStandIn&, const Request&)> answer;
    int expected;
};

TEST_F(ServiceOvpnFixture, RefusalsBecomeConnectFailureCodes) {
    auto refuse = [](AnswerCode code) {
        return [code](TunnelServiceStandIn& s, const Request& r) { s.Answer(r, code, "no"); };
    };
    // This refusal is not an answer to the request: it is sent with 0 in its first field and the
    // connection is closed after it. Connect has to report it like a service that is not there.
    auto notPermitted = [](TunnelServiceStandIn& s, const Request&) {
        s.Send(Answer{0, AnswerCode::NotPermitted, QStringLiteral("not in group nuvclient")});
        s.DropClient();
    };
    auto silent = [](TunnelServiceStandIn&, const Request&) {};
    // A busy service, one that does not permit the user and one that stays silent give shared
    // codes. A failed start keeps the code of its kind: 13 for OpenVPN, the device error for PPTP.
    const RefusalCase cases[] = {
        {"OpenVPN busy", 2, refuse(AnswerCode::Busy), kTunnelServiceBusy},
        {"OpenVPN start failed", 2, refuse(AnswerCode::StartFailed), 13},
        {"OpenVPN configuration refused", 2, refuse(AnswerCode::ConfigurationRefused), 13},
        {"OpenVPN not in the group", 2, notPermitted, kNoTunnelService},
        {"OpenVPN silent service", 2, silent, kNoTunnelService},
        {"PPTP busy", 1, refuse(AnswerCode::Busy), kTunnelServiceBusy},
        {"PPTP start failed", 1, refuse(AnswerCode::StartFailed), ras::kErrorFromDevice},
        {"PPTP invalid value", 1, refuse(AnswerCode::InvalidValue), ras::kErrorInvalidParameter},
        {"PPTP not in the group", 1, notPermitted, kNoTunnelService},
        {"L2TP silent service", 3, silent, kNoTunnelService},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelServiceStandIn standIn(home.file(QStringLiteral("r.sock")));
        // The silent rows wait out these 300 ms in full, in place of the usual 5000.
        TunnelServiceChannel own(Settings(home.file(QStringLiteral("r.sock")), 300));
        standIn.script = [&](const Request& r) { c.answer(standIn, r); };
        std::unique_ptr<VPN> tunnel = CreateServiceTunnel(c.protocol, TunnelSetup(), own);
        ASSERT_TRUE(tunnel);
        EXPECT_EQ(tunnel->Connect(&window, "u", "p", "10.1.2.3"), c.expected);
        // A single request means that a refused Up is neither tried again nor followed by a Down.
        EXPECT_EQ(standIn.requests.size(), 1u);
        EXPECT_EQ(own.LiveProtocol(), TunnelProtocol::None);
    }
    // A refusal is told only by what Connect returns; an event as well would report the same
    // failure twice.
    EXPECT_TRUE(window.codes.empty());
    EXPECT_TRUE(window.ras.empty());
}

TEST_F(ServiceOvpnFixture, WithoutAServiceEveryTunnelFailsWithItsOwnCode) {
    for (const int protocol : {1, 2, 3}) {
        SCOPED_TRACE(protocol);
        // Nothing listens on this path. The state stays Unconnected rather than Broken, which is
        // for a connection that once existed, and the problem text names the socket so that the
        // user can see which one was tried.
        TunnelServiceChannel nowhere(Settings(home.file(QStringLiteral("none.sock"))));
        std::unique_ptr<VPN> tunnel = CreateServiceTunnel(protocol, TunnelSetup(), nowhere);
        tunnel->Stop();  // harmless: there is nothing to stop
        EXPECT_EQ(tunnel->Connect(&window, "u", "p", "10.1.2.3"), kNoTunnelService);
        EXPECT_EQ(nowhere.CurrentState(), TunnelServiceChannel::State::Unconnected);
        EXPECT_TRUE(nowhere.Problem().contains(QStringLiteral("none.sock")));
    }
    // A number without a tunnel of its own yields null, so callers have to check the result before
    // using it.
    EXPECT_EQ(CreateServiceTunnel(4, TunnelSetup(), channel), nullptr);
}

TEST_F(ServiceOvpnFixture, NothingLeavesTheClientForAMissingDeviceOrAnUnsafeServer) {
    AcceptUps({});
    ServiceOvpnTunnel tunnel(TunnelSetup(), channel);
    // The server value goes on to OpenVPN's start, where the text after the space could act as a
    // further option. It is refused while the device is still present, so the code can only come
    // from the value.
    EXPECT_EQ(tunnel.Connect(&window, "u", "p", "10.1.2.3 --plugin /tmp/x.so"),
              ServiceOvpnTunnel::kStartFailed);
    tap.installed = false;
    prompt.Answer(PromptAnswer::No);
    EXPECT_EQ(tunnel.Connect(&window, "u", "p", "10.1.2.3"), ServiceOvpnTunnel::kTapMissing);
    EXPECT_TRUE(service.requests.empty());
}

}  // namespace
}  // namespace nuv::test
