// OvpnClient with stand-in programs in place of OpenVPN: small shell scripts installed as
// nuv_openvpn that print what OpenVPN prints and end the way OpenVPN ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "platform/MessagePump.h"
#include "support/TestSupport.h"
#include "tunnel/OvpnClient.h"
#include "tunnel/OwnProgramRecord.h"
#include "tunnel/TapAdapter.h"
#include "tunnel/TunnelEvents.h"
#include "webapi/FormPoster.h"

namespace nuv::test {
namespace {

class RecordingEvents final : public TunnelEvents {
public:
    void OnRasDialEvent(int, int) override {}
    void OnOvpnEvent(int wParam, int) override { codes.push_back(wParam); }
    std::vector<int> codes;
};

class FakeWeb final : public FormPoster {
public:
    QString HttpFormPost(const QString&, const QString&) override { return {}; }
    QString HttpFormPostDirect(const QString&, const QString&) override { return {}; }
    QString HttpFormPostPlain(const QString& url, const QString& body) override {
        requests << url + u' ' + body;
        return answer;
    }
    QString answer;
    QStringList requests;
};

class FakeTap final : public TapAdapter {
public:
    bool IsTapInstalled() override { return installed; }
    bool InstallTap() override {
        ++installs;
        return installSucceeds;
    }
    bool UpdateTap() override { return false; }
    bool installed = true;
    bool installSucceeds = true;
    int installs = 0;
};

template <typename Done>
bool WaitFor(Done done, int milliseconds = 20000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets queued events that are already on their way arrive.
void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

bool Gone(pid_t pid) {
    // A process that nobody reaped any more (a container without init) counts as gone too.
    const QByteArray stat = ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.isEmpty() || stat.contains(") Z ");
}

class OvpnClientFixture : public ::testing::Test {
protected:
    ~OvpnClientFixture() override {
        client.reset();
        const int child = ReadBytes(home.file(QStringLiteral("child.pid"))).trimmed().toInt();
        if (child > 0) ::kill(child, SIGKILL);
        for (const qint64 pid : strays) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // A program started outside the client (a user's own VPN, or one an earlier run left).
    pid_t StartElsewhere(const QString& program, const QStringList& arguments = {}) {
        qint64 pid = 0;
        if (!QProcess::startDetached(program, arguments, home.path(), &pid)) return 0;
        strays.push_back(pid);
        return static_cast<pid_t>(pid);
    }

    void InstallProgram(const QByteArray& body, const QString& folder = {}) {
        const QString path = (folder.isEmpty() ? home.path() : folder) + "/nuv_openvpn";
        WriteBytes(path, "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    OvpnClient& Client() {
        OvpnSetup setup;
        setup.installFolder = home.path();
        setup.webHost = QStringLiteral("web.example");
        setup.web = &web;
        setup.prompt = &prompt;
        setup.pump = &pump;
        setup.tap = &tap;
        client = std::make_unique<OvpnClient>(setup);
        return *client;
    }

    TempFolder home;
    FakeWeb web;
    ScriptedPrompt prompt;
    EventLoopPump pump;
    FakeTap tap;
    RecordingEvents events;
    std::unique_ptr<OvpnClient> client;
    std::vector<qint64> strays;
};

TEST_F(OvpnClientFixture, AuthFailureIsReportedWithoutAnEndEvent) {
    InstallProgram(
        "for a in \"$@\"; do echo \"$a\"; done > arguments\n"
        "echo '2026-12-15 03:16:11 TCP connection established with [AF_INET]10.1.2.3:80'\n"
        "echo '2026-12-15 03:16:11 VERIFY OK: depth=1, CN=TestCA'\n"
        "echo '2026-12-15 03:16:11 AUTH: Received control message: AUTH_FAILED'\n"
        "echo '2026-12-15 03:16:11 SIGTERM[soft,auth-failure] received, process exiting'\n");
    web.answer = QStringLiteral("10");
    ASSERT_EQ(Client().Connect(&events, "a&b", "pw", "10.1.2.3"), 0);
    ASSERT_TRUE(
        WaitFor([&] { return client->RunningProcessId() == 0 && events.codes.size() >= 3; }));
    Settle();
    EXPECT_EQ(events.codes, (std::vector<int>{1, 2, 8}));

    EXPECT_EQ(web.requests, QStringList{"http://web.example/service/vodo/get_qos.php id=a%26b"});
    EXPECT_EQ(client->BandwidthLimit(), 10);
    // The program got exactly the argument list, the shaper at its end; no password in it.
    const QStringList seen =
        QString::fromUtf8(ReadBytes(home.file("arguments"))).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(seen, client->LastArguments());
    EXPECT_EQ(seen.mid(seen.size() - 2), (QStringList{"--shaper", "1310720"}));
    EXPECT_FALSE(seen.join(' ').contains("pw"));
}

TEST_F(OvpnClientFixture, EndIsReportedWhenTheProgramEndsThoughItsChildKeepsTheOutput) {
    InstallProgram(
        "sleep 60 &\necho $! > child.pid\n"
        "echo '2026-12-15 03:15:56 net_addr_v4_add: 10.8.0.2/24 dev tun0'\n"
        "echo '2026-12-15 03:15:56 Initialization Sequence Completed'\n");
    web.answer = QStringLiteral("0");
    ASSERT_EQ(Client().Connect(&events, "a&b", "pw", "10.1.2.3"), 0);
    // Well before the child lets go of the output.
    ASSERT_TRUE(WaitFor([&] { return events.codes.size() >= 2; }, 30000));
    EXPECT_EQ(events.codes, (std::vector<int>{5, 6}));
    EXPECT_EQ(client->GetTunnelAddress(), "10.8.0.2");
    EXPECT_FALSE(client->LastArguments().contains("--shaper"));
}

TEST_F(OvpnClientFixture, DisconnectAsksTheProgramToEnd) {
    InstallProgram(
        "trap 'echo \"SIGTERM[hard,] received, process exiting\"; exit 0' TERM\n"
        "echo 'Initialization Sequence Completed'\n"
        "while :; do sleep 0.1; done\n");
    ASSERT_EQ(Client().Connect(&events, "a&b", "pw", "10.1.2.3"), 0);
    ASSERT_TRUE(WaitFor([&] { return !events.codes.empty(); }));
    client->Disconnect();
    ASSERT_TRUE(WaitFor([&] { return client->RunningProcessId() == 0; }));
    Settle();
    EXPECT_EQ(events.codes, (std::vector<int>{5, 6}));
}

// A program stuck in a prompt ignores SIGTERM; whichever way the client ends it, it ends.
TEST_F(OvpnClientFixture, StopAndDisconnectEndAProgramThatIgnoresTheEndSignal) {
    // Stop ends the program on purpose, so no "ended" event follows; after Disconnect the end
    // is reported like any other end of the program.
    const struct {
        bool stop;
        std::vector<int> codes;
    } cases[] = {{true, {1}}, {false, {1, 6}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop ? "Stop" : "Disconnect");
        events.codes.clear();
        InstallProgram(
            "trap '' TERM\n"
            "sleep 300 &\necho $! > child.pid\n"
            "echo 'TCP connection established'\n"
            "wait\n");
        ASSERT_EQ(Client().Connect(&events, "a&b", "pw", "10.1.2.3"), 0);
        ASSERT_TRUE(WaitFor([&] { return !events.codes.empty(); }));
        const pid_t program = client->RunningProcessId();
        const pid_t child = ReadBytes(home.file("child.pid")).trimmed().toInt();
        ASSERT_GT(child, 0);

        if (c.stop)
            client->Stop();
        else
            client->Disconnect();
        EXPECT_EQ(client->RunningProcessId(), 0);
        EXPECT_TRUE(WaitFor([&] { return Gone(program) && Gone(child); }));
        Settle();
        EXPECT_EQ(events.codes, c.codes);
    }
}

// nuv_openvpn is a link to the machine's OpenVPN program, as a package installs it, so the
// subscriber's other VPNs run the very same program. Stop ends only the one it started.
TEST_F(OvpnClientFixture, StopLeavesOtherProgramsOfTheSameLinkRunning) {
    TempFolder system;  // where the machine keeps its OpenVPN
    const QString openvpn = system.file("openvpn");
    WriteBytes(openvpn,
               "#!/bin/sh\ntrap '' TERM\necho 'TCP connection established'\n"
               "while :; do sleep 1; done\n");
    QFile::setPermissions(openvpn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::link(openvpn, home.file("nuv_openvpn")));
    const pid_t throughLink =
        StartElsewhere(home.file("nuv_openvpn"), {"--config", "/etc/openvpn/office.conf"});
    const pid_t direct = StartElsewhere(openvpn);
    ASSERT_GT(throughLink, 0);
    ASSERT_GT(direct, 0);

    ASSERT_EQ(Client().Connect(&events, "a&b", "pw", "10.1.2.3"), 0);
    ASSERT_TRUE(WaitFor([&] { return !events.codes.empty(); }));
    const pid_t mine = client->RunningProcessId();
    client->Stop();
    EXPECT_TRUE(WaitFor([&] { return Gone(mine); }));
    // A new client object (the next start) leaves them alone too.
    Client().Stop();
    EXPECT_FALSE(WaitFor([&] { return Gone(throughLink) || Gone(direct); }, 500));
}

// The same with the machine's real OpenVPN: a second one started through the link survives.
TEST_F(OvpnClientFixture, StopLeavesAnotherRealOpenVpnRunning) {
    const QString openvpn =
        QStandardPaths::findExecutable("openvpn", {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
    if (openvpn.isEmpty()) GTEST_SKIP() << "openvpn is not installed";
    ASSERT_TRUE(QFile::link(openvpn, home.file("nuv_openvpn")));
    // A tunnel without a device that only ever talks to this machine's discard port.
    const pid_t other = StartElsewhere(
        home.file("nuv_openvpn"),
        {"--dev", "null", "--nobind", "--remote", "127.0.0.1", "9", "udp", "--verb", "0"});
    ASSERT_GT(other, 0);
    ASSERT_TRUE(WaitFor([&] {
        return QFileInfo(QStringLiteral("/proc/%1/exe").arg(other)).canonicalFilePath() ==
               QFileInfo(openvpn).canonicalFilePath();
    }));
    Client().Stop();
    EXPECT_FALSE(WaitFor([&] { return Gone(other); }, 500));
}

// A client that crashed left its OpenVPN running with the tunnel up: the next start ends it,
// but only if the recorded process is still that program, not a later one with its id.
TEST_F(OvpnClientFixture, StopEndsTheProgramAnEarlierRunLeftOnlyIfTheRecordStillFits) {
    InstallProgram("trap '' TERM\nwhile :; do sleep 1; done\n");
    const struct {
        const char* name;
        void (*change)(ProcessIdentity&);
        bool ended;
    } cases[] = {
        {"the recorded program", [](ProcessIdentity&) {}, true},
        {"a later process with the same id", [](ProcessIdentity& id) { ++id.startTicks; }, false},
        {"another program", [](ProcessIdentity& id) { id.executable = "/usr/bin/other"; }, false},
        {"an earlier boot", [](ProcessIdentity& id) { id.bootId = "another-boot"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t left = StartElsewhere(home.file("nuv_openvpn"));
        ASSERT_GT(left, 0);
        std::optional<ProcessIdentity> identity;
        ASSERT_TRUE(WaitFor([&] { return (identity = IdentityOf(left)).has_value(); }));
        c.change(*identity);
        ASSERT_TRUE(SaveProgramRecord(OvpnFiles(home.path()).runRecord, *identity));

        Client().Stop();
        EXPECT_EQ(WaitFor([&] { return Gone(left); }, c.ended ? 20000 : 300), c.ended);
        EXPECT_FALSE(QFile::exists(OvpnFiles(home.path()).runRecord));
    }
}

TEST_F(OvpnClientFixture, TheRunningProgramIsRecordedUntilItEnds) {
    InstallProgram(
        "trap 'exit 0' TERM\n"
        "echo 'Initialization Sequence Completed'\n"
        "while :; do sleep 0.1; done\n");
    ASSERT_EQ(Client().Connect(&events, "a&b", "pw", "10.1.2.3"), 0);
    const std::optional<ProcessIdentity> recorded =
        LoadProgramRecord(OvpnFiles(home.path()).runRecord);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->pid, client->RunningProcessId());
    EXPECT_EQ(recorded, IdentityOf(client->RunningProcessId()));

    client->Disconnect();
    ASSERT_TRUE(WaitFor([&] { return client->RunningProcessId() == 0; }));
    EXPECT_FALSE(QFile::exists(OvpnFiles(home.path()).runRecord));
}

TEST_F(OvpnClientFixture, MissingTapAdapterIsInstalledOnlyWithConsent) {
    // No program is installed: getting as far as starting it shows that the check passed.
    const struct {
        PromptAnswer answer;
        bool installSucceeds;
        int result;
        int installs;
    } cases[] = {
        {PromptAnswer::No, true, OvpnClient::kTapMissing, 0},
        {PromptAnswer::Yes, false, OvpnClient::kTapMissing, 1},
        {PromptAnswer::Yes, true, OvpnClient::kStartFailed, 1},
    };
    for (const auto& c : cases) {
        tap = FakeTap();
        tap.installed = false;
        tap.installSucceeds = c.installSucceeds;
        prompt.shown.clear();
        prompt.Answer(c.answer);
        EXPECT_EQ(Client().Connect(&events, "a&b", "pw", "10.1.2.3"), c.result);
        EXPECT_EQ(tap.installs, c.installs);
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(
            prompt.shown[0].text,
            "TAP 인터페이스가 설치되지 않았습니다.\n설치하시겠습니까?\n(설치하는데 수분이 걸릴 수 "
            "있습니다.)");
        EXPECT_EQ(prompt.shown[0].caption, "안내메세지");
        EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::YesNo);
        EXPECT_TRUE(prompt.shown[0].systemModal);
    }
    EXPECT_TRUE(events.codes.empty());
}

}  // namespace
}  // namespace nuv::test
