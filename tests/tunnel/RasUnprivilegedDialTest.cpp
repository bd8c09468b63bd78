// Dials of a client that does not run as root (a member of the group dip), against the
// stand-ins of pppd and xl2tpd: the layer's unprivileged path is forced, so these run as any
// user; the pptp copy's capability needs setcap, so the PPTP dials need root.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include "PppRights.h"
#include "RasDialSupport.h"
#include "platform/MessagePump.h"
#include "tunnel/PppdRasLayer.h"
#include "tunnel/PptpClient.h"
#include "tunnel/TunnelEvents.h"

namespace nuv::test {
namespace {

using Kind = RasMissingRight::Kind;

class RasUnprivilegedDial : public ::testing::Test {
protected:
    RasUnprivilegedDial()
        : setup(work),
          record("FAKE_PPPD_RECORD", QFile::encodeName(work.file("record"))),
          script("FAKE_PPPD_SCRIPT", QFile::encodeName(work.file("script"))) {
        Script(kConnectedScript);
    }

    void Script(const char* text) { WriteBytes(work.file("script"), text); }
    std::unique_ptr<PptpClient> Client(quint32 protocol, const QString& key = {}) {
        layer = std::make_unique<PppdRasLayer>(setup.programs);
        return std::make_unique<PptpClient>(
            protocol, PptpSetup{layer.get(), &pump, &prompt, home.path(), key});
    }
    bool Ran() const { return QFile::exists(work.file("record")); }
    QJsonObject LastRun() const {
        const QList<QByteArray> lines = ReadBytes(work.file("record")).trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }

    TempFolder work;
    TempFolder home;
    UnprivilegedSetup setup;
    ScopedEnvironment record;
    ScopedEnvironment script;
    EventLoopPump pump;
    ScriptedPrompt prompt;
    RecordingWindow window;
    std::unique_ptr<PppdRasLayer> layer;
};

TEST_F(RasUnprivilegedDial, PptpCallsThePeersFileAndRunsThePptpCopy) {
    if (!setup.ready) GTEST_SKIP() << "the pptp copy's capability needs setcap (root)";
    auto client = Client(1);
    ASSERT_EQ(client->Connect(&window, "kim", "비밀 pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("8192/0"); }))
        << window.events.join(' ').toStdString();
    EXPECT_EQ(window.events, QStringList({"1/0", "3/0", "5/0", "14/0", "10/0", "18/0", "8192/0"}));

    const QJsonObject run = LastRun();
    const QStringList argv = run["argv"].toVariant().toStringList();
    EXPECT_EQ(argv.mid(0, 2), QStringList({"call", "nuvclient"}));
    EXPECT_TRUE(
        argv.contains("'" + setup.programs.pptp + "' 203.0.113.7 --nolaunchpppd --nohostroute"));
    for (const char* privileged : {"noauth", "replacedefaultroute", "plugin"})
        EXPECT_FALSE(argv.contains(QLatin1String(privileged))) << privileged;
    EXPECT_EQ(run["password"].toString(), QString::fromUtf8("비밀 pw"));
    client->Disconnect();
    EXPECT_EQ(client->MissingRight(), RasMissingRight{});
}

// A right that is missing before the dial: nothing runs, Connect answers "access denied" at
// once, and the tunnel says what is missing.
TEST_F(RasUnprivilegedDial, AMissingRightStopsTheDialBeforeAnythingRuns) {
    setup.programs.peersFile = work.file("no-peers");
    auto pptp = Client(1);
    EXPECT_EQ(pptp->Connect(&window, "kim", "pw", "203.0.113.7"), ras::kErrorAccessDenied);
    EXPECT_EQ(pptp->MissingRight(), (RasMissingRight{Kind::PeersFile, work.file("no-peers")}));

    // L2TP with a pre-shared key needs strongSwan, whose daemon takes commands from root only.
    setup.programs.peersFile = work.file("nuvclient.peers");
    auto l2tp = Client(3, "abcdefghijk");
    EXPECT_EQ(l2tp->Connect(&window, "kim", "pw", "203.0.113.7"), ras::kErrorAccessDenied);
    EXPECT_EQ(l2tp->MissingRight().kind, Kind::IpsecNeedsRoot);
    EXPECT_FALSE(QFileInfo::exists(setup.programs.runtimeFolder)) << "no key was written";

    EXPECT_FALSE(Ran());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.events.isEmpty());
    // A later dial that gets further (a deployment without a key) forgets the earlier refusal.
    auto plain = Client(3);
    ASSERT_EQ(plain->Connect(&window, "kim", "pw", "203.0.113.7"), 0);
    EXPECT_EQ(plain->MissingRight(), RasMissingRight{});
    plain->Disconnect();
}

// pppd or pptp find the missing right themselves: the step fails with "access denied" rather
// than the code of pppd's exit status, for both protocols.
TEST_F(RasUnprivilegedDial, AMissingRightFoundByPppdOrPptpEndsAsAccessDenied) {
    if (!setup.ready) GTEST_SKIP() << "the pptp copy's capability needs setcap (root)";
    struct Case {
        quint32 protocol;
        const char* script;
        Kind kind;
    };
    const Case cases[] = {
        {1, "say /usr/sbin/pppd: using the noauth option requires root privilege\nexit 2\n",
         Kind::PeersFile},
        {1,
         "say Connect: ppp0 <--> /dev/pts/3\n"
         "say anon warn[pptp_gre_bind:pptp_gre.c:102]: socket: Operation not permitted\n"
         "say anon fatal[main:pptp.c:360]: Cannot bind GRE socket, aborting.\n"
         "say Modem hangup\nexit 16\n",
         Kind::PptpCapability},
        {3, "complain /usr/sbin/pppd: using the plugin option requires root privilege\nexit 2\n",
         Kind::PeersFile},
        {1, "say MS-CHAP authentication failed: E=691 Authentication failure\nexit 19\n",
         Kind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        window.events.clear();
        auto client = Client(c.protocol);
        ASSERT_EQ(client->Connect(&window, "kim", "pw", "203.0.113.7"), 0);
        const QString failed = c.kind == Kind::None ? "691" : "5";
        ASSERT_TRUE(WaitFor([&] {
            return !window.events.isEmpty() && !window.events.last().endsWith("/0");
        })) << window.events.join(' ').toStdString();
        EXPECT_TRUE(window.events.last().endsWith("/" + failed))
            << window.events.last().toStdString();
        EXPECT_EQ(client->MissingRight().kind, c.kind);
        client->Disconnect();
    }
}

TEST_F(RasUnprivilegedDial, L2tpWritesItsFilesForAPppdWithoutRoot) {
    auto client = Client(3);
    ASSERT_EQ(client->Connect(&window, "kim", "pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("8192/0"); }))
        << window.events.join(' ').toStdString();
    const QJsonObject run = LastRun();
    EXPECT_TRUE(run["conf"].toString().startsWith("[global]\nport = 0\nforce userspace = yes\n"));
    const QString options = run["options"].toString();
    EXPECT_TRUE(options.startsWith("call nuvclient\n")) << options.toStdString();
    for (const char* privileged : {"noauth", "replacedefaultroute", "\nname "})
        EXPECT_FALSE(options.contains(QLatin1String(privileged))) << privileged;
    EXPECT_FALSE(QFile::exists(setup.programs.runtimeFolder + "/options"));
    client->Disconnect();
}

}  // namespace
}  // namespace nuv::test
