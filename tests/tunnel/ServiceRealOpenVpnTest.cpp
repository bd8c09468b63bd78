// The real OpenVPN, run by the real tunnel service for the client's OpenVPN tunnel, against a
// real OpenVPN server, each in a network namespace of its own. Runs as root only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "OpenVpnWorld.h"
#include "platform/MessagePump.h"
#include "tunnel/ServiceOvpnTunnel.h"
#include "tunnel/TunnelEvents.h"

namespace nuv::test {
namespace {

class RecordingEvents final : public TunnelEvents {
public:
    void OnRasDialEvent(int, int) override {}
    void OnOvpnEvent(int wParam, int) override {
        // OpenVPN checks two certificates; one "checked" event per run of them is enough here.
        if (codes.empty() || codes.back() != wParam) codes.push_back(wParam);
    }
    bool Saw(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
    std::vector<int> codes;
};

template <typename Done>
bool WaitFor(Done done, int milliseconds = 60000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

void Settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class RealOpenVpn : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!OpenVpnWorld::CanRun(&why))
            GTEST_SKIP() << "real OpenVPN test skipped: " << why.toStdString();
        world = std::make_unique<OpenVpnWorld>();
        ASSERT_TRUE(world->ok());
        UsePort(OpenVpnWorld::kServerPort);
    }

    void TearDown() override {
        // The tunnel, then the service, before their world goes.
        tunnel.reset();
        channel.reset();
        world.reset();
    }

    void UsePort(int port) {
        tunnel.reset();
        channel = std::make_unique<TunnelServiceChannel>(world->ChildService(&pump, port));
        OvpnSetup setup;
        setup.installFolder = world->installFolder();
        setup.pump = &pump;
        tunnel = std::make_unique<ServiceOvpnTunnel>(setup, *channel);
    }

    int Connect(const QString& password) {
        OpenVpnWorld::InClient inside(*world);  // the service, and its OpenVPN, start in there
        return tunnel->Connect(&events, world->user, password, world->serverAddress);
    }

    // The OpenVPN the service runs: the install folder's program, by its executable.
    pid_t OpenVpnRunning() const {
        const QString program = QFileInfo(world->installFolder() + "/nuv_openvpn").canonicalFilePath();
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isPid = false;
            const int pid = entry.toInt(&isPid);
            if (isPid && QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == program)
                return pid;
        }
        return 0;
    }

    std::unique_ptr<OpenVpnWorld> world;
    EventLoopPump pump;
    std::unique_ptr<TunnelServiceChannel> channel;
    std::unique_ptr<ServiceOvpnTunnel> tunnel;
    RecordingEvents events;
};

TEST_F(RealOpenVpn, ConnectsReadsTheTunnelAddressAndDisconnectsCleanly) {
    ASSERT_TRUE(world->StartServer());
    ASSERT_EQ(Connect(world->password), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Saw(5) || events.Saw(6); }))
        << "no tunnel; events so far: " << ::testing::PrintToString(events.codes);
    EXPECT_EQ(events.codes, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(tunnel->GetTunnelAddress(), "10.8.0.2");
    EXPECT_TRUE(world->ClientHasDevice("tun0"));
    EXPECT_GT(OpenVpnRunning(), 0);

    tunnel->Disconnect();
    ASSERT_TRUE(WaitFor([&] { return events.Saw(6) && OpenVpnRunning() == 0; }))
        << "events so far: " << ::testing::PrintToString(events.codes);
    Settle();
    EXPECT_EQ(events.codes.back(), 6);
    EXPECT_FALSE(world->ClientHasDevice("tun0"));
}

TEST_F(RealOpenVpn, WrongPasswordIsAnAuthFailureWithoutAnEndEvent) {
    ASSERT_TRUE(world->StartServer());
    ASSERT_EQ(Connect(QStringLiteral("wrong")), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Saw(8) && OpenVpnRunning() == 0; }))
        << "events so far: " << ::testing::PrintToString(events.codes);
    Settle();
    EXPECT_FALSE(events.Saw(5));
    EXPECT_FALSE(events.Saw(6));
    EXPECT_EQ(events.codes.back(), 8);
}

TEST_F(RealOpenVpn, ClosedPortIsARefusal) {
    UsePort(OpenVpnWorld::kClosedPort);
    ASSERT_EQ(Connect(world->password), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Saw(7); }))
        << "events so far: " << ::testing::PrintToString(events.codes);
    // OpenVPN would try again for ever; the main window stops it.
    tunnel->Stop();
    ASSERT_TRUE(WaitFor([&] { return OpenVpnRunning() == 0; }, 5000));
    Settle();
    EXPECT_EQ(events.codes, std::vector<int>{7});
}

// Without CAP_NET_ADMIN OpenVPN may not create its tunnel device: that is a missing right, not
// an old driver, and the program's end that follows is explained by it.
TEST_F(RealOpenVpn, MissingRightToTheTunnelDeviceIsReportedAsSuch) {
    const QString setpriv =
        QStandardPaths::findExecutable("setpriv", {"/usr/bin", "/bin", "/usr/sbin", "/sbin"});
    if (setpriv.isEmpty()) GTEST_SKIP() << "setpriv is not installed";
    const QString program = world->installFolder() + "/nuv_openvpn";
    ASSERT_TRUE(QFile::rename(program, program + ".real"));
    WriteBytes(program, "#!/bin/sh\nexec " + setpriv.toUtf8() +
                            " --bounding-set -net_admin \"$0.real\" \"$@\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ASSERT_TRUE(world->StartServer());
    ASSERT_EQ(Connect(world->password), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Saw(16); }))
        << "events so far: " << ::testing::PrintToString(events.codes);
    Settle();
    EXPECT_FALSE(events.Saw(14));
    EXPECT_FALSE(events.Saw(6));
    EXPECT_EQ(events.codes.back(), 16);
}

TEST_F(RealOpenVpn, ServerLostMidSessionEndsTheProgram) {
    ASSERT_TRUE(world->StartServer());
    ASSERT_EQ(Connect(world->password), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Saw(5) || events.Saw(6); }));
    ASSERT_TRUE(events.Saw(5));
    world->KillServer();
    ASSERT_TRUE(WaitFor([&] { return events.Saw(6) && OpenVpnRunning() == 0; }))
        << "events so far: " << ::testing::PrintToString(events.codes);
    EXPECT_FALSE(world->ClientHasDevice("tun0"));
}

}  // namespace
}  // namespace nuv::test
