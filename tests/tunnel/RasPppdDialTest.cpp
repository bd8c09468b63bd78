// The remote-access layer against a stand-in pppd (tests/standins/fake_pppd.py): this kernel
// has no ppp support, so the stand-in prints pppd's lines and exits with pppd's statuses.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "RasDialSupport.h"
#include "platform/MessagePump.h"
#include "support/TestSupport.h"
#include "tunnel/PppdRasLayer.h"
#include "tunnel/PptpClient.h"
#include "tunnel/RasLinkWatcher.h"
#include "tunnel/TunnelEvents.h"

namespace nuv::test {
namespace {

// Runs the real PppdRasLayer and PptpClient together; pppd and xl2tpd are replaced, and their
// behaviour comes from a script file that a test writes before it dials.
class RasPppdDialTest : public ::testing::Test {
protected:
    RasPppdDialTest() {
        qputenv("FAKE_PPPD_RECORD", QFile::encodeName(work.file(QStringLiteral("record"))));
        qputenv("FAKE_PPPD_SCRIPT", QFile::encodeName(work.file(QStringLiteral("script"))));
        PppdPrograms programs;
        programs.pppd = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_pppd.py");
        programs.pptp = QStringLiteral("/usr/sbin/pptp");
        programs.xl2tpd = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_xl2tpd.py");
        programs.runtimeFolder = work.file(QStringLiteral("run"));
        // Takes the place of the system's folder of network interfaces, so a test can supply the
        // byte counters as plain files.
        programs.netClassFolder = work.file(QStringLiteral("net"));
        // Short, so that the test with a pppd that ignores its hang-up does not wait long for the
        // kill.
        programs.hangUpKillMs = 300;
        layer = std::make_unique<PppdRasLayer>(programs);
    }
    ~RasPppdDialTest() override {
        // The layer goes first, while the environment and the folders it works in are still there.
        layer.reset();
        qunsetenv("FAKE_PPPD_RECORD");
        qunsetenv("FAKE_PPPD_SCRIPT");
    }

    void Script(const char* text) { WriteBytes(work.file(QStringLiteral("script")), text); }
    // A deployment without a pre-shared key: L2TP is plain (tests/tunnel/RasL2tpIpsecTest.cpp
    // has the calls with IPsec).
    std::unique_ptr<PptpClient> Client(quint32 protocol = 1) {
        return std::make_unique<PptpClient>(
            protocol, PptpSetup{layer.get(), &pump, &prompt, home.path(), {}});
    }
    // The stand-in's record of its last run.
    QJsonObject LastRun() const {
        // The record holds one JSON object per line. Trimming removes the final line break,
        // without which the last piece after the split would be empty.
        const QList<QByteArray> lines =
            ReadBytes(work.file(QStringLiteral("record"))).trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }
    int ActiveCount() {
        QList<RasConnInfo> active;
        // Starts at -1, so a call that leaves the count alone cannot pass for "no connections".
        int count = -1;
        layer->EnumConnections(20, &active, &count);
        return count;
    }

    TempFolder work;
    TempFolder home;
    EventLoopPump pump;
    ScriptedPrompt prompt;
    RecordingWindow window;
    std::unique_ptr<PppdRasLayer> layer;
};

TEST_F(RasPppdDialTest, SuccessfulDialPostsEveryStateAndHangsUpCleanly) {
    Script(kConnectedScript);
    QDir().mkpath(work.file(QStringLiteral("net/ppp0/statistics")));
    WriteBytes(work.file(QStringLiteral("net/ppp0/statistics/tx_bytes")), "1536\n");
    WriteBytes(work.file(QStringLiteral("net/ppp0/statistics/rx_bytes")), "0\n");
    auto client = Client();

    // The password has letters outside ASCII and a space, so both its encoding and its way to pppd
    // as one piece are tested.
    ASSERT_EQ(client->Connect(&window, "kim", "비밀 pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("8192/0"); }))
        << window.events.join(' ').toStdString();
    // The exact list also rules out repeated or missing states. The "Connect:" line is what brings
    // 5/0, as the test with that line alone shows, and 8192/0 closes a successful dial.
    EXPECT_EQ(window.events, QStringList({"1/0", "3/0", "5/0", "14/0", "10/0", "18/0", "8192/0"}));
    EXPECT_EQ(client->QueryConnectStatus(), ras::kConnected);
    EXPECT_EQ(client->GetTunnelAddress(), "10.0.0.5");
    // The 1536 in tx_bytes is divided by 1024 and gives 1.50; tx counts as sent and rx as
    // received.
    EXPECT_EQ(client->GetStatisticsText(),
              QString::fromUtf8("송신 : 1.50 KByte\n수신 : 0.00 KByte"));
    EXPECT_EQ(ActiveCount(), 1);

    // The password came through the descriptor and appears nowhere in the arguments.
    const QJsonObject run = LastRun();
    EXPECT_EQ(run["password"].toString(), QString::fromUtf8("비밀 pw"));
    const QStringList argv = run["argv"].toVariant().toStringList();
    EXPECT_TRUE(argv.contains("passwordfd"));
    for (const QString& arg : argv) EXPECT_FALSE(arg.contains("비밀")) << arg.toStdString();
    // pppd runs this command itself, so pptp is told not to start a pppd of its own. The program's
    // path is quoted because pppd hands the line to a shell.
    EXPECT_TRUE(argv.contains("'/usr/sbin/pptp' 203.0.113.7 --nolaunchpppd"));

    client->Disconnect();
    RasConnStatus status;
    // The client still has its old handle, but the layer no longer knows it.
    EXPECT_EQ(layer->GetConnectStatus(client->ConnectionHandle(), &status),
              ras::kErrorInvalidHandle);
    EXPECT_EQ(ActiveCount(), 0);
    // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
    // has not been waited for would still be found, so -1 also shows that the layer has collected
    // it.
    EXPECT_EQ(::kill(pid_t(run["pid"].toInt()), 0), -1) << "pppd still runs";
    QCoreApplication::processEvents();
    EXPECT_EQ(window.events.size(), 7) << "nothing is posted after a hang-up";
}

TEST_F(RasPppdDialTest, AuthenticationFailurePosts691AtTheStepThatFailed) {
    Script(
        "say Using interface ppp0\n"
        "say Connect: ppp0 <--> /dev/pts/3\n"
        "say MS-CHAP authentication failed: E=691 Authentication failure\n"
        "exit 19\n");
    auto client = Client();
    ASSERT_EQ(client->Connect(&window, "kim", "wrong", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("5/691"); }));
    // The error comes with the state that was current, 5, and the exit with status 19 that follows
    // adds no second event.
    EXPECT_EQ(window.events, QStringList({"1/0", "3/0", "5/0", "5/691"}));
    // A failed dial no longer counts as active, yet its last state and error can be read until
    // Disconnect forgets it.
    EXPECT_EQ(client->QueryConnectStatus(), ras::kAuthenticate);
    EXPECT_EQ(client->Status().error, 691);
    EXPECT_EQ(ActiveCount(), 0);
    client->Disconnect();  // the ended dial is forgotten at once
    RasConnStatus status;
    EXPECT_EQ(layer->GetConnectStatus(client->ConnectionHandle(), &status),
              ras::kErrorInvalidHandle);
}

TEST_F(RasPppdDialTest, APppdThatIgnoresTheHangUpIsKilled) {
    Script("say Connect: ppp0 <--> /dev/pts/3\nignore-term\nhold\n");
    auto client = Client();
    ASSERT_EQ(client->Connect(&window, "kim", "pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("5/0"); }));
    client->Disconnect();
    EXPECT_EQ(ActiveCount(), 0);
    // There is no wait before this check: Disconnect must return only after the stubborn process
    // has been killed and collected.
    EXPECT_EQ(::kill(pid_t(LastRun()["pid"].toInt()), 0), -1);
}

TEST_F(RasPppdDialTest, StopHangsUpTheEntryNUVOnly) {
    Script(kConnectedScript);
    const QString book = home.file(QStringLiteral("NUVRasEntry"));
    // Someone else's entry in the same phone book, differing only in case.
    ASSERT_EQ(layer->SetEntryProperties(book, "nuv", PptpClient::EntryFor(1, "198.51.100.1")), 0);
    RasHandle other = 0;
    // Dialled past the client and with an empty notifier, so this call's progress goes nowhere and
    // the window shows the other call alone.
    ASSERT_EQ(layer->Dial(book, {"nuv", "lee", "pw"}, {}, &other), 0);

    auto client = Client();
    ASSERT_EQ(client->Connect(&window, "kim", "pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("8192/0"); }));
    // Connect runs a Stop of its own before dialling, so two active calls show that "nuv" has
    // already survived one; the explicit Stop below is the second.
    EXPECT_EQ(ActiveCount(), 2);
    client->Stop();
    QList<RasConnInfo> active;
    int count = 0;
    layer->EnumConnections(20, &active, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(active[0].entryName, "nuv");
    EXPECT_EQ(active[0].handle, other);
}

TEST_F(RasPppdDialTest, UnsafeOrOversizedServerNeverReachesPppd) {
    Script(kConnectedScript);
    auto client = Client();
    // The server address becomes part of a command line for pppd, where the semicolon would begin
    // a second command. It is refused before a process is started, with the same error as the
    // address of 129 characters and the user name of 257.
    EXPECT_EQ(client->Connect(&window, "kim", "pw", "1.2.3.4;reboot"), ras::kErrorInvalidParameter);
    EXPECT_EQ(client->Connect(&window, "kim", "pw", QString(129, u'a')),
              ras::kErrorInvalidParameter);
    EXPECT_EQ(client->Connect(&window, QString(257, u'k'), "pw", "203.0.113.7"),
              ras::kErrorInvalidParameter);
    EXPECT_FALSE(QFile::exists(work.file(QStringLiteral("record"))));
    EXPECT_EQ(ActiveCount(), 0);
}

TEST_F(RasPppdDialTest, LinkWatcherReportsALinkThatDropsAfterConnecting) {
    Script(kConnectedScript);
    auto client = Client();
    ASSERT_EQ(client->Connect(&window, "kim", "pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("8192/0"); }));

    // Atomic, so that the count is right whichever thread the watcher posts from.
    std::atomic<int> posted{0};
    // The second callback answers whether a logout is under way. It says no here, so the loss has
    // to be posted, and exactly once.
    RasLinkWatcher watcher(*layer, client->ConnectionHandle(),
                           {[] { return true; }, [] { return false; }, [&] { ++posted; }});
    ::kill(pid_t(LastRun()["pid"].toInt()), SIGKILL);  // the link drops
    ASSERT_TRUE(WaitFor([&] { return watcher.Finished(); }));
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(client->QueryConnectStatus(), ras::kDisconnected);
    // The layer itself stays silent about a loss after the connection was up; if it reported one
    // too, the user would be told twice.
    EXPECT_EQ(window.events.last(), "8192/0") << "the loss is the watcher's to report";

    // While logging out nothing is posted, and a watcher of a gone link ends by itself.
    RasLinkWatcher late(*layer, client->ConnectionHandle(),
                        {[] { return true; }, [] { return true; }, [&] { ++posted; }});
    ASSERT_TRUE(WaitFor([&] { return late.Finished(); }));
    // Still 1: the second watcher found the link gone, but its logout callback returned true, so
    // it ended without posting.
    EXPECT_EQ(posted, 1);
}

TEST_F(RasPppdDialTest, WatcherEndsQuietlyWhenDestroyedWhileTheLinkIsUp) {
    Script(kConnectedScript);
    auto client = Client();
    ASSERT_EQ(client->Connect(&window, "kim", "pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("8192/0"); }));
    std::atomic<int> posted{0};
    {
        // Lives in an inner block so that its destructor runs with the link still up. It has to
        // return without waiting for the link to drop, and ending the watch must not be mistaken
        // for a loss.
        RasLinkWatcher watcher(*layer, client->ConnectionHandle(),
                               {[] { return true; }, [] { return false; }, [&] { ++posted; }});
    }
    EXPECT_EQ(posted, 0);
}

TEST_F(RasPppdDialTest, L2tpCallThroughXl2tpdConnectsAndLeavesNoPasswordBehind) {
    Script(kConnectedScript);
    auto client = Client(3);
    ASSERT_EQ(client->Connect(&window, "kim", "비밀 pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("8192/0"); }))
        << window.events.join(' ').toStdString();
    // The same states in the same order as for PPTP, so the window needs no case for the protocol.
    EXPECT_EQ(window.events, QStringList({"1/0", "3/0", "5/0", "14/0", "10/0", "18/0", "8192/0"}));
    EXPECT_EQ(client->GetTunnelAddress(), "10.0.0.5");

    const QJsonObject run = LastRun();
    EXPECT_TRUE(run["conf"].toString().contains("lns = 203.0.113.7"));
    // xl2tpd starts pppd in this kind of call, so the password travels in an options file instead
    // of a descriptor. The quotes keep a password with a space together as one word.
    EXPECT_TRUE(run["options"].toString().contains(QString::fromUtf8("password \"비밀 pw\"")));
    // pppd has read its options once it logs, and the password file is gone by then.
    EXPECT_FALSE(QFile::exists(work.file(QStringLiteral("run/options"))));
    const QFileDevice::Permissions folder = QFile::permissions(work.file(QStringLiteral("run")));
    EXPECT_TRUE(folder.testFlag(QFileDevice::ReadOwner));
    // The group and other bits are masked out and compared with none. Comparing the whole value
    // would not work, because Qt also reports the rights of the current user in bits of their own.
    EXPECT_EQ(folder & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther |
                        QFileDevice::ExeGroup | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    client->Disconnect();
    EXPECT_EQ(ActiveCount(), 0);
}

TEST_F(RasPppdDialTest, L2tpAuthenticationFailurePosts691) {
    Script(
        "say Connect: ppp0 <--> /dev/pts/3\n"
        "say MS-CHAP authentication failed: E=691 Authentication failure\n"
        "exit 19\n");
    auto client = Client(3);
    ASSERT_EQ(client->Connect(&window, "kim", "pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("5/691"); }))
        << window.events.join(' ').toStdString();
    // Looks at the last event, so an end of the call that was reported after the failure would be
    // noticed.
    EXPECT_EQ(window.events.last(), "5/691");
    EXPECT_EQ(ActiveCount(), 0);
    // The password file must go when the dial fails too, not just when the call comes up.
    EXPECT_FALSE(QFile::exists(work.file(QStringLiteral("run/options"))));
}

}  // namespace
}  // namespace nuv::test
