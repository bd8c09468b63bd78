// PPTP and L2TP through the service, with the stand-ins of pppd, xl2tpd and strongSwan's daemon,
// in a network namespace of the test's own: the dial's progress as frames, the host route to
// the server for the time of the call, the pre-shared key from the configuration only, and the
// call's end when its owner goes away.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "support/ViciStandIn.h"
#include "tunnel/RasLayer.h"
#include "tunnel/RasTunnel.h"
#include "tunneld/TunneldWorld.h"

using namespace nuv::test;

namespace {

constexpr char kServer[] = "198.51.100.7";
constexpr char kGateway[] = "192.0.2.254";
constexpr char kTunnelAddress[] = "10.0.0.5";
const QByteArray kKey = "the key \"of\" the site";

// The lines pppd prints while its link comes up, then it holds the link until told to go.
const QByteArray kLinkComesUp =
    "say Using interface ppp0\n"
    "say Connect: ppp0 <--> /dev/pts/7\n"
    "say CHAP authentication succeeded\n"
    "say local  IP address 10.0.0.5\n"
    "say remote IP address 10.0.0.1\n"
    "hold\n";

QString Output(const QStringList& command) {
    QProcess p;
    p.start(command.first(), command.mid(1));
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

int RunTool(const QStringList& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(command.first(), command.mid(1));
    p.waitForFinished(10000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool IsRasState(const Event& e, quint32 state) {
    const auto* ras = std::get_if<RasEvent>(&e);
    return ras && ras->state == state && ras->error == 0;
}

bool IsEnd(const Event& e) {
    return std::holds_alternative<TunnelEnded>(e);
}

std::vector<QJsonObject> Records(const QString& path) {
    std::vector<QJsonObject> records;
    for (const QByteArray& line : ReadBytes(path).split('\n'))
        if (!line.isEmpty()) records.push_back(QJsonDocument::fromJson(line).object());
    return records;
}

class TunneldPpp : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!TunneldWorld::CanRun(&why)) GTEST_SKIP() << why.toStdString();
        if (RunTool({"ip", "netns", "help"}) < 0) GTEST_SKIP() << "no ip command";
        // The machine's own routes are never touched: the service runs in this namespace,
        // whose default route leads through a gateway on a link of its own.
        ASSERT_EQ(RunTool({"ip", "netns", "add", ns}), 0);
        made_ = true;
        // No IPv6 chatter of new links, so that their byte counters move only when told to.
        ASSERT_EQ(RunTool({"ip", "netns", "exec", ns, "sh", "-c",
                           "echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6"}),
                  0);
        for (const QStringList& step : {
                 QStringList{"link", "set", "lo", "up"},
                 QStringList{"link", "add", "d0", "type", "veth", "peer", "name", "d1"},
                 QStringList{"addr", "add", "192.0.2.1/24", "dev", "d0"},
                 QStringList{"link", "set", "d1", "up"},
                 QStringList{"link", "set", "d0", "up"},
                 QStringList{"route", "add", "default", "via", kGateway},
             })
            ASSERT_EQ(RunTool(QStringList{"ip", "-n", ns} + step), 0)
                << step.join(' ').toStdString();
        world.environment = {{"FAKE_PPPD_SCRIPT", world.Path("pppd-script")},
                             {"FAKE_PPPD_RECORD", world.Path("pppd-record")}};
        WriteBytes(world.Path("pppd-script"), kLinkComesUp);
        world.captureLog = true;
    }

    void TearDown() override {
        world.Stop();
        if (made_) RunTool({"ip", "netns", "del", ns});
    }

    QString HostRoute() const {
        return Output({"ip", "-n", ns, "-4", "route", "show", QString(kServer) + "/32"});
    }

    // The owner's tunnel is up: the address came before the state that says so.
    void ExpectUp(ServicePeer& owner) {
        ASSERT_TRUE(
            owner.WaitFor([](const Event& e) { return IsRasState(e, nuv::ras::kConnected); }));
        bool addressFirst = false;
        for (const Event& e : owner.events) {
            if (const auto* a = std::get_if<TunnelAddress>(&e))
                addressFirst = a->address == kTunnelAddress;
            if (IsRasState(e, nuv::ras::kConnected)) break;
        }
        EXPECT_TRUE(addressFirst);
    }

    const QString ns = QStringLiteral("nuvppp-%1").arg(::getpid());
    TunneldWorld world;

private:
    bool made_ = false;
};

}  // namespace

TEST_F(TunneldPpp, PptpComesUpWithAHostRouteThatLastsAsLongAsTheCall) {
    ASSERT_TRUE(world.Start({"ip", "netns", "exec", ns}));
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(owner.Send(RequestFrame(PptpUp{kServer, world.user, world.password})));
    const Answer answer = owner.NextAnswer();
    ASSERT_EQ(answer.code, AnswerCode::Ok) << answer.text.toStdString();
    ExpectUp(owner);

    // Through the gateway that led to the server before the call.
    EXPECT_TRUE(HostRoute().contains(QString("via ") + kGateway)) << HostRoute().toStdString();
    // pptp adds no route of its own; the password went through the pipe only.
    const std::vector<QJsonObject> runs = Records(world.Path("pppd-record"));
    ASSERT_EQ(runs.size(), 1u);
    QStringList argv;
    for (const QJsonValue& word : runs[0]["argv"].toArray()) argv << word.toString();
    const qsizetype pty = argv.indexOf("pty");
    ASSERT_GE(pty, 0);
    EXPECT_TRUE(argv[pty + 1].startsWith("'" + world.pptp() + "' " + kServer))
        << argv[pty + 1].toStdString();
    EXPECT_TRUE(argv[pty + 1].contains("--nohostroute"));
    EXPECT_EQ(argv.mid(argv.indexOf("user"), 2), QStringList({"user", world.user}));
    EXPECT_EQ(runs[0]["password"].toString(), world.password);
    EXPECT_FALSE(argv.join(' ').contains("pa ss"));

    // The byte counters are those of the interface that holds the tunnel's address.
    for (const QStringList& step :
         {QStringList{"link", "add", "ppp0", "type", "veth", "peer", "name", "ppp0peer"},
          QStringList{"addr", "add", "10.0.0.5/32", "dev", "ppp0"},
          QStringList{"link", "set", "ppp0", "arp", "off"},
          QStringList{"link", "set", "ppp0peer", "up"}, QStringList{"link", "set", "ppp0", "up"},
          QStringList{"route", "add", "10.9.9.0/24", "dev", "ppp0"}})
        ASSERT_EQ(RunTool(QStringList{"ip", "-n", ns} + step), 0);
    ASSERT_EQ(RunTool({"ip", "netns", "exec", ns, "python3", "-c",
                       "import socket\n"
                       "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                       "for _ in range(3): s.sendto(b'x' * 100, ('10.9.9.9', 9))\n"}),
              0);
    const auto counter = [&](const char* name) {
        return Output({"ip", "netns", "exec", ns, "cat",
                       QString("/sys/class/net/ppp0/statistics/") + name})
            .toULongLong();
    };
    ASSERT_TRUE(owner.Send(RequestFrame(Status{})));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    const auto& report = std::get<StatusReport>(owner.events.back());
    EXPECT_EQ(report.state, TunnelState::Up);
    EXPECT_EQ(report.protocol, TunnelProtocol::Pptp);
    EXPECT_EQ(report.address, kTunnelAddress);
    EXPECT_GT(report.bytesSent, 0u);
    EXPECT_EQ(report.bytesSent, counter("tx_bytes"));
    EXPECT_EQ(report.bytesReceived, counter("rx_bytes"));

    ASSERT_TRUE(owner.Send(RequestFrame(Down{})));
    EXPECT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ASSERT_TRUE(owner.WaitFor(IsEnd));
    EXPECT_EQ(std::get<TunnelEnded>(owner.events.back()).error, 0u) << "hung up, not failed";
    EXPECT_TRUE(HostRoute().isEmpty()) << HostRoute().toStdString();
    EXPECT_TRUE(NoneRunningWithin(world.pppd(), 2000));
    EXPECT_FALSE(ReadBytes(world.serviceLog()).contains("pa ss"));
}

// A host route to the server that was there before the call is the administrator's: the call
// neither replaces nor removes it.
TEST_F(TunneldPpp, AHostRouteThatWasThereStaysAsItWas) {
    ASSERT_EQ(RunTool({"ip", "-n", ns, "route", "add", kServer, "via", "192.0.2.253"}), 0);
    const QString before = HostRoute();
    ASSERT_TRUE(world.Start({"ip", "netns", "exec", ns}));
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(owner.Send(RequestFrame(PptpUp{kServer, world.user, world.password})));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ExpectUp(owner);
    EXPECT_EQ(HostRoute(), before);
    ASSERT_TRUE(owner.Send(RequestFrame(Down{})));
    ASSERT_TRUE(owner.WaitFor(IsEnd));
    EXPECT_EQ(HostRoute(), before);
}

// A dial that fails says how, and its route goes with it.
TEST_F(TunneldPpp, AFailedDialReportsItsErrorAndLeavesNoRoute) {
    WriteBytes(world.Path("pppd-script"),
               "say Using interface ppp0\nsay Connect: ppp0 <--> /dev/pts/7\nexit 19\n");
    ASSERT_TRUE(world.Start({"ip", "netns", "exec", ns}));
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(owner.Send(RequestFrame(PptpUp{kServer, world.user, "wrong"})));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ASSERT_TRUE(owner.WaitFor(IsEnd));
    bool failureReported = false;
    for (const Event& e : owner.events)
        if (const auto* ras = std::get_if<RasEvent>(&e))
            failureReported = failureReported || ras->error == 691;
    EXPECT_TRUE(failureReported) << "pppd's status 19: the login was refused";
    EXPECT_EQ(std::get<TunnelEnded>(owner.events.back()).error, 691u);
    EXPECT_TRUE(HostRoute().isEmpty());
}

TEST_F(TunneldPpp, TheOwnersGoingEndsTheCallAndItsRoute) {
    ASSERT_TRUE(world.Start({"ip", "netns", "exec", ns}));
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(owner.Send(RequestFrame(PptpUp{kServer, world.user, world.password})));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ExpectUp(owner);
    ASSERT_FALSE(HostRoute().isEmpty());
    owner.Close();
    EXPECT_TRUE(NoneRunningWithin(world.pppd(), 2000));
    QDeadlineTimer deadline(2000);
    while (!HostRoute().isEmpty() && !deadline.hasExpired()) QThread::msleep(50);
    EXPECT_TRUE(HostRoute().isEmpty()) << HostRoute().toStdString();
}

// The key comes from deploy.ini alone and reaches strongSwan only through its control socket:
// never a file, a command line, an environment or the log; the call's end takes it back.
TEST_F(TunneldPpp, L2tpWithTheKeyOfTheConfiguration) {
    world.WriteDeploy("[Deploy]\nL2tpPreSharedKey=" + kKey + "\n");
    WriteBytes(world.Path("server-key"), kKey);
    ViciStandIn daemon(world.viciSocket(), world.Path("vici-record"),
                       {"--server-key-file", world.Path("server-key")});
    ASSERT_TRUE(daemon.Listening());
    ASSERT_TRUE(world.Start({"ip", "netns", "exec", ns}));
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(owner.Send(RequestFrame(L2tpUp{kServer, world.user, world.password, true})));
    const Answer answer = owner.NextAnswer();
    ASSERT_EQ(answer.code, AnswerCode::Ok) << answer.text.toStdString();
    ExpectUp(owner);
    EXPECT_FALSE(HostRoute().isEmpty());

    // The association came up before the call, with the server's key.
    EXPECT_EQ(daemon.Commands(), (QStringList{"load-shared", "load-conn", "initiate"}));
    const std::vector<QJsonObject> records = daemon.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["request"].toObject()["data-sha256"].toString(),
              QCryptographicHash::hash(kKey, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(records[2]["success"].toBool());
    const std::vector<QJsonObject> calls = Records(world.Path("pppd-record"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(QJsonDocument(calls[0]).toJson().contains(kKey));
    for (const QString& program : {world.xl2tpd(), world.pppd()}) {
        for (const pid_t pid : ProgramsRunningFrom(program)) {
            for (const char* what : {"cmdline", "environ"})
                EXPECT_FALSE(
                    ReadBytes(QStringLiteral("/proc/%1/%2").arg(pid).arg(what)).contains(kKey))
                    << program.toStdString() << " " << what;
        }
    }
    // Only the configuration and the test's own copy of the server's key hold it.
    QDirIterator files(world.Path(""), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (file.endsWith("/config/deploy.ini") || file.endsWith("/server-key")) continue;
        EXPECT_FALSE(ReadBytes(file).contains(kKey)) << file.toStdString();
    }

    ASSERT_TRUE(owner.Send(RequestFrame(Down{})));
    ASSERT_TRUE(owner.WaitFor(IsEnd));
    EXPECT_TRUE(NoneRunningWithin(world.xl2tpd(), 2000));
    EXPECT_TRUE(daemon.Commands().contains("unload-shared"));
    EXPECT_TRUE(daemon.HoldsNothing()) << daemon.Commands().join(", ").toStdString();
    EXPECT_TRUE(HostRoute().isEmpty());
    world.Stop();
    EXPECT_FALSE(ReadBytes(world.serviceLog()).contains(kKey));
    EXPECT_FALSE(ReadBytes(world.serviceLog()).contains("pa ss"));
}

// A deployment without a key dials plain L2TP, whether or not the call asks for the key (the
// client always asks; it does not know the key), and never speaks to strongSwan.
TEST_F(TunneldPpp, L2tpWithoutTheKeyIsPlain) {
    ViciStandIn daemon(world.viciSocket(), world.Path("vici-record"));
    ASSERT_TRUE(world.Start({"ip", "netns", "exec", ns}));
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    for (const bool askForKey : {true, false}) {
        SCOPED_TRACE(askForKey);
        owner.events.clear();
        ASSERT_TRUE(
            owner.Send(RequestFrame(L2tpUp{kServer, world.user, world.password, askForKey})));
        const Answer answer = owner.NextAnswer();
        ASSERT_EQ(answer.code, AnswerCode::Ok) << answer.text.toStdString();
        ExpectUp(owner);
        ASSERT_TRUE(owner.Send(RequestFrame(Down{})));
        ASSERT_TRUE(owner.WaitFor(IsEnd));
        EXPECT_TRUE(NoneRunningWithin(world.xl2tpd(), 2000));
    }
    EXPECT_TRUE(daemon.Commands().isEmpty()) << daemon.Commands().join(", ").toStdString();
}

// With a key, strongSwan's failure is the call's failure: no daemon, or a daemon that answers
// nonsense, ends the call with the IPsec error before xl2tpd ever runs, and the service goes on
// serving.
TEST_F(TunneldPpp, L2tpWithTheKeyFailsAsIpsecWhenStrongSwanFails) {
    world.WriteDeploy("[Deploy]\nL2tpPreSharedKey=" + kKey + "\n");
    ASSERT_TRUE(world.Start({"ip", "netns", "exec", ns}));
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    for (const bool daemonAnswers : {false, true}) {
        SCOPED_TRACE(daemonAnswers);
        std::unique_ptr<ViciStandIn> daemon;
        if (daemonAnswers)
            daemon = std::make_unique<ViciStandIn>(world.viciSocket(), world.Path("vici-record"),
                                                   QStringList{"--malformed", "initiate"});
        owner.events.clear();
        ASSERT_TRUE(owner.Send(RequestFrame(L2tpUp{kServer, world.user, world.password, true})));
        ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
        ASSERT_TRUE(owner.WaitFor(IsEnd));
        bool ipsecError = false;
        for (const Event& e : owner.events) {
            if (const auto* ras = std::get_if<RasEvent>(&e))
                ipsecError = ipsecError || ras->error == nuv::ras::kErrorIpsecNegotiation;
        }
        EXPECT_TRUE(ipsecError);
        EXPECT_FALSE(QFileInfo::exists(world.Path("pppd-record"))) << "xl2tpd never ran";
        EXPECT_TRUE(HostRoute().isEmpty());
        if (daemon) {
            EXPECT_TRUE(daemon->HoldsNothing()) << daemon->Commands().join(", ").toStdString();
        }
        ASSERT_TRUE(owner.Send(RequestFrame(Status{})));
        EXPECT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    }
}

// Programs, and the folder of the IKE daemon's socket, that another account could replace are
// never used.
TEST_F(TunneldPpp, ProgramsOthersCouldChangeAreRefused) {
    world.WriteDeploy("[Deploy]\nL2tpPreSharedKey=k\n");
    ASSERT_TRUE(world.Start({"ip", "netns", "exec", ns}));
    const struct {
        QString program;
        Request request;
    } cases[] = {
        {world.pppd(), PptpUp{kServer, "kim", "pw"}},
        {world.pptp(), PptpUp{kServer, "kim", "pw"}},
        {world.xl2tpd(), L2tpUp{kServer, "kim", "pw", false}},
        {world.Path("vici"), L2tpUp{kServer, "kim", "pw", true}},
    };
    ServicePeer member = world.Connect(TunneldWorld::kMemberA);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const QByteArray path = c.program.toLocal8Bit();
        ::chmod(path.constData(), 0775);
        ASSERT_TRUE(member.Send(RequestFrame(c.request)));
        const Answer answer = member.NextAnswer();
        EXPECT_EQ(answer.code, AnswerCode::StartFailed);
        EXPECT_TRUE(answer.text.contains(c.program)) << answer.text.toStdString();
        ::chmod(path.constData(), 0755);
    }
    EXPECT_TRUE(member.events.empty());
    EXPECT_TRUE(HostRoute().isEmpty());
}
