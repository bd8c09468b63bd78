// OvpnClient with stand-in programs in place of OpenVPN: small shell scripts installed as
// nuv_openvpn that print what OpenVPN prints and end the way OpenVPN ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include "platform/MessagePump.h"
#include "support/TestSupport.h"
#include "tunnel/OvpnClient.h"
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
        for (const QString& name : {QStringLiteral("child.pid"), QStringLiteral("other.pid")}) {
            const int pid = ReadBytes(home.file(name)).trimmed().toInt();
            if (pid > 0) ::kill(pid, SIGKILL);
        }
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

TEST_F(OvpnClientFixture, StopKillsAProgramThatIgnoresTheEndSignalWithEverythingItStarted) {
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

    client->Disconnect();
    EXPECT_NE(client->RunningProcessId(), 0);  // the end signal is ignored

    client->Stop();
    EXPECT_EQ(client->RunningProcessId(), 0);
    EXPECT_TRUE(WaitFor([&] { return Gone(program) && Gone(child); }));
    Settle();
    // Stop ended it on purpose: no "ended" event follows.
    EXPECT_EQ(events.codes, std::vector<int>{1});
}

TEST_F(OvpnClientFixture, StopEndsAProgramOfThisFolderLeftBehindButNotAnotherFolders) {
    const QByteArray body = "trap '' TERM\nwhile :; do sleep 1; done\n";
    InstallProgram(body);
    TempFolder other;
    InstallProgram(body, other.path());
    qint64 mine = 0;
    qint64 theirs = 0;
    ASSERT_TRUE(QProcess::startDetached(home.file("nuv_openvpn"), {}, {}, &mine));
    ASSERT_TRUE(QProcess::startDetached(other.file("nuv_openvpn"), {}, {}, &theirs));
    WriteBytes(home.file("child.pid"), QByteArray::number(mine));
    WriteBytes(home.file("other.pid"), QByteArray::number(theirs));

    Client().Stop();
    EXPECT_TRUE(WaitFor([&] { return Gone(static_cast<pid_t>(mine)); }));
    EXPECT_FALSE(Gone(static_cast<pid_t>(theirs)));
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
