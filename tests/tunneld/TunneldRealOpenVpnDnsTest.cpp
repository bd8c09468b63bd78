// The real OpenVPN on both ends: the resolver that the tunnel server pushes reaches the
// service through OpenVPN's own report of the device coming up, and goes into the resolver
// file (a file of the test's: the service runs in the client's network namespace but shares
// the machine's files) until the tunnel ends.
#include <gtest/gtest.h>

#include "tunnel/OpenVpnWorld.h"
#include "tunneld/TunneldWorld.h"

using namespace nuv::test;

namespace {

bool IsOvpnEvent(const Event& e, quint32 code) {
    const auto* ovpn = std::get_if<OvpnEvent>(&e);
    return ovpn && ovpn->code == code;
}

TEST(TunneldRealOpenVpn, ThePushedResolverArrivesAndGoesWithTheTunnel) {
    QString why;
    if (!OpenVpnWorld::CanRun(&why)) GTEST_SKIP() << why.toStdString();
    OpenVpnWorld network;
    ASSERT_TRUE(network.ok());
    QByteArray serverConfig = ReadBytes(network.keys.file("server.conf"));
    serverConfig += "push \"dhcp-option DNS 10.8.0.1\"\npush \"dhcp-option DOMAIN corp.example\"\n";
    WriteBytes(network.keys.file("server.conf"), serverConfig);
    ASSERT_TRUE(network.StartServer()) << network.serverLog.toStdString();
    WriteBytes(network.install.file("deploy.ini"), "[Deploy]\nOpenVpnPort=1194\n");

    TunneldWorld service;
    service.guardNetwork = QStringLiteral("yes");  // the client's namespace is the test's
    service.extraOptions = {"--config-folder", network.installFolder(), "--openvpn",
                            network.install.file("nuv_openvpn")};
    const QString file = service.Path("resolv.conf");
    const QByteArray machines = "nameserver 192.0.2.53\n";
    WriteBytes(file, machines);
    {
        OpenVpnWorld::InClient inside(network);  // the service is started in there
        ASSERT_TRUE(service.Start());
    }
    ServicePeer owner = service.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(owner.Send(
        RequestFrame(OpenVpnUp{network.serverAddress, "", network.user, network.password})));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ASSERT_TRUE(owner.WaitFor([](const Event& e) { return IsOvpnEvent(e, 5); }, 60000));
    const QDeadlineTimer deadline(10000);
    while (!ReadBytes(file).endsWith("\nnameserver 10.8.0.1\n") && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(ReadBytes(file).endsWith("\nnameserver 10.8.0.1\n"))
        << ReadBytes(file).toStdString();
    EXPECT_EQ(ReadBytes(file).count("nameserver"), 1);

    owner.events.clear();
    ASSERT_TRUE(owner.Send(RequestFrame(Down{})));
    EXPECT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    EXPECT_TRUE(
        owner.WaitFor([](const Event& e) { return std::holds_alternative<TunnelEnded>(e); }));
    EXPECT_EQ(ReadBytes(file), machines);
}

}  // namespace
