// OvpnClient with the real OpenVPN program against a real OpenVPN server, each in a network
// namespace of its own. Runs as root only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include "OpenVpnWorld.h"
#include "tunnel/OvpnClient.h"
#include "tunnel/TunnelEvents.h"

namespace nuv::test {
namespace {

class RecordingEvents final : public TunnelEvents {
public:
    void OnRasDialEvent(int, int) override {}
    // Merges adjacent repeats alone: 3, 3, 4 is kept as 3, 4, while 3, 4, 3 stays as it is. The
    // tests that compare the whole list rely on this, and so does reading `back()` as the latest
    // event.
    void OnOvpnEvent(int wParam, int) override {
        // OpenVPN checks two certificates; one "checked" event per run of them is enough here.
        if (codes.empty() || codes.back() != wParam) codes.push_back(wParam);
    }
    bool Saw(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
    std::vector<int> codes;
};

// Polls `done` between short turns of the event loop, since the client reports through events that
// need the loop to run. The condition is asked once more at the end, so an event delivered in the
// last turn before the deadline still counts.
template <typename Done>
bool WaitFor(Done done, int milliseconds = 60000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

// Gives late events a chance to arrive before a test claims that something did not happen. Without
// it an `EXPECT_FALSE(events.Saw(...))` could pass just because the event was still queued.
void Settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class RealOpenVpn : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        // GTEST_SKIP returns from SetUp with `world` and `client` still null. The test body is
        // then not run but TearDown is, and resetting a null unique_ptr does nothing.
        if (!OpenVpnWorld::CanRun(&why))
            GTEST_SKIP() << "real OpenVPN test skipped: " << why.toStdString();
        world = std::make_unique<OpenVpnWorld>();
        ASSERT_TRUE(world->ok());
        OvpnSetup setup;
        setup.installFolder = world->installFolder();
        setup.port = OpenVpnWorld::kServerPort;
        client = std::make_unique<OvpnClient>(setup);
    }

    void TearDown() override {
        client.reset();  // ends a program that still runs before its world goes
        world.reset();
    }

    int Connect(const QString& password) {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, before Connect starts the program.
        OpenVpnWorld::InClient inside(*world);
        return client->Connect(&events, world->user, password, world->serverAddress);
    }

    std::unique_ptr<OpenVpnWorld> world;
    std::unique_ptr<OvpnClient> client;
    RecordingEvents events;
};

TEST_F(RealOpenVpn, ConnectsReadsTheTunnelAddressAndDisconnectsCleanly) {
    ASSERT_TRUE(world->StartServer());
    // A result of 0 says no more than that the attempt has begun; the wrong-password test gets 0
    // as well. The outcome comes later as events.
    ASSERT_EQ(Connect(world->password), 0);
    // Waiting for 6 as well as 5 lets a failed attempt end the wait at once instead of using up
    // the 60 seconds. The exact list below then tells the two apart.
    ASSERT_TRUE(WaitFor([&] { return events.Saw(5) || events.Saw(6); }))
        << "no tunnel; events so far: " << ::testing::PrintToString(events.codes);
    EXPECT_EQ(events.codes, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(client->GetTunnelAddress(), "10.8.0.2");
    EXPECT_TRUE(world->ClientHasDevice("tun0"));

    // Proves that a program runs before Disconnect; otherwise the wait for process id 0 could
    // succeed without anything having been ended.
    const pid_t program = client->RunningProcessId();
    ASSERT_GT(program, 0);
    client->Disconnect();
    ASSERT_TRUE(WaitFor([&] { return client->RunningProcessId() == 0; }));
    Settle();
    EXPECT_EQ(events.codes.back(), 6);
    EXPECT_FALSE(world->ClientHasDevice("tun0"));
}

TEST_F(RealOpenVpn, WrongPasswordIsAnAuthFailureWithoutAnEndEvent) {
    ASSERT_TRUE(world->StartServer());
    ASSERT_EQ(Connect(QStringLiteral("wrong")), 0);
    // Both conditions matter: an end event would come with the end of the program, so its absence
    // means something only after the process is gone.
    ASSERT_TRUE(WaitFor([&] { return events.Saw(8) && client->RunningProcessId() == 0; }))
        << "events so far: " << ::testing::PrintToString(events.codes);
    Settle();
    EXPECT_FALSE(events.Saw(5));
    EXPECT_FALSE(events.Saw(6));
    EXPECT_EQ(events.codes.back(), 8);
}

TEST_F(RealOpenVpn, ClosedPortIsARefusal) {
    OvpnSetup setup;
    setup.installFolder = world->installFolder();
    setup.port = OpenVpnWorld::kClosedPort;
    // Replaces the client from SetUp, whose setup names the server's port. No server is started in
    // this test.
    client = std::make_unique<OvpnClient>(setup);
    ASSERT_EQ(Connect(world->password), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Saw(7); }))
        << "events so far: " << ::testing::PrintToString(events.codes);
    // OpenVPN would try again for ever; the main window stops it.
    client->Stop();
    EXPECT_EQ(client->RunningProcessId(), 0);
    Settle();
    // Repeated refusals collapse into a single 7, and the exact comparison also shows that Stop
    // adds no end event of its own.
    EXPECT_EQ(events.codes, std::vector<int>{7});
}

// Without CAP_NET_ADMIN OpenVPN may not create its tunnel device: that is a missing right, not
// an old driver, and the program's end that follows is explained by it.
TEST_F(RealOpenVpn, MissingRightToTheTunnelDeviceIsReportedAsSuch) {
    const QString setpriv =
        QStandardPaths::findExecutable("setpriv", {"/usr/bin", "/bin", "/usr/sbin", "/sbin"});
    if (setpriv.isEmpty()) GTEST_SKIP() << "setpriv is not installed";
    const QString program = world->installFolder() + "/nuv_openvpn";
    // The real program moves aside and a script takes its name, so the client starts the script
    // without knowing it. `$0.real` expands to the script's own path plus the suffix, and because
    // of `exec` the process id the client watches stays the same.
    ASSERT_TRUE(QFile::rename(program, program + ".real"));
    WriteBytes(program, "#!/bin/sh\nexec " + setpriv.toUtf8() +
                            " --bounding-set -net_admin \"$0.real\" \"$@\"\n");
    // The owner's execute bit is required, or the script could not be started in place of the
    // program.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ASSERT_TRUE(world->StartServer());
    ASSERT_EQ(Connect(world->password), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Saw(16) && client->RunningProcessId() == 0; }))
        << "events so far: " << ::testing::PrintToString(events.codes);
    Settle();
    // Checked after the program has ended: 16 has to remain the last word, with neither 14 nor a
    // plain end event 6 beside it.
    EXPECT_FALSE(events.Saw(14));
    EXPECT_FALSE(events.Saw(6));
    EXPECT_EQ(events.codes.back(), 16);
}

TEST_F(RealOpenVpn, ServerLostMidSessionEndsTheProgram) {
    ASSERT_TRUE(world->StartServer());
    ASSERT_EQ(Connect(world->password), 0);
    ASSERT_TRUE(WaitFor([&] { return events.Saw(5) || events.Saw(6); }));
    // The wait above also ends on 6, so this makes sure that there was a session to lose before
    // the server is killed.
    ASSERT_TRUE(events.Saw(5));
    world->KillServer();
    ASSERT_TRUE(WaitFor([&] { return events.Saw(6); }))
        << "events so far: " << ::testing::PrintToString(events.codes);
    // Asked without another wait, so the client must already have let go of the process when it
    // reports 6.
    EXPECT_EQ(client->RunningProcessId(), 0);
    EXPECT_FALSE(world->ClientHasDevice("tun0"));
}

}  // namespace
}  // namespace nuv::test
