// The subscriber's whole road without a click: the real NuvClient, started with "boot" after a
// saved login, against the web and session stand-ins and an OpenVPN stand-in installed as
// nuv_openvpn, reaches its first IP change and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <csignal>
#include <functional>

#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "storage/CCrypto.h"
#include "storage/SavedLogin.h"
#include "support/SessionStandIn.h"
#include "support/TestSupport.h"
#include "support/WebStandIn.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

const QString kContents = QStringLiteral("/service/vodo/vodo_cs_contents.php");

class BootRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.running());
        ASSERT_TRUE(session.ready());
        web.WriteDeployIni(home.path(),
                           {{"SessionPort", QString::number(session.tcpPort())},
                            {"ReportHost", "127.0.0.1"},
                            {"ReportPort", QString::number(session.udpPort())},
                            {"OpenVpnPort", "1194"}});
        InstallOpenVpnStandIn();
        SaveTheLogin();
    }

    void InstallOpenVpnStandIn() {
        const QString program = home.file("nuv_openvpn");
        ASSERT_TRUE(QFile::copy(QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_openvpn.py"),
                                program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The TUN device tool is installed with the client; the device here is the real one.
        const QString programs = QFileInfo(QStringLiteral(NUV_CLIENT_BINARY)).absolutePath();
        for (const char* tool : {"devcon", "devcon64"})
            ASSERT_TRUE(QFile::copy(programs + u'/' + tool, home.file(tool)));
        for (const char* name : {"client.ovpn", "ca.crt", "cl1.crt", "cl1.key"})
            WriteBytes(home.file(name), "# stand-in\n");
    }

    // What a login with the save box ticked leaves behind: the ID in the settings file and the
    // password in the vault; the client's own writer makes both.
    void SaveTheLogin() {
        IniFile settings(home.file("NUVClientSetup.ini"));
        // Started at logon: only then does "boot" log in by itself.
        settings.WriteString("Option", "BootStart", "1");
        settings.WriteString("Entry", "ServiceType", "1");
        settings.WriteString("Entry", "IsPPTP", "2");
        ScriptedPrompt prompt;
        CCrypto vault(prompt);
        ASSERT_TRUE(vault.SetKeyPhrase("KZQ"));
        ASSERT_EQ(SaveLogin(settings, home.file("Encrypt.dat"), vault, prompt, "tester",
                            "s3cret&pw", true),
                  1);
    }

    void ScriptTheService() {
        const QByteArray credentials = "vodo_id=tester&vodo_password=s3cret%26pw";
        web.Add({.path = kContents, .body = "content=current_version",
                 .answer = NUV_CLIENT_VERSION});
        web.Add({.path = kContents, .body = credentials + "&content=available_chk",
                 .answer = "OK"});
        web.Add({.path = kContents, .body = "vodo_id=tester&content=get_parent_id",
                 .answer = "P77"});
        web.Add({.path = kContents, .body = credentials + "&content=goodserver",
                 .answer = "127.0.0.1"});
        web.Add({.path = "/service/vodo/get_qos.php", .answer = "0"});

        const QJsonObject login{{"expect", "login"},
                                {"parent_id", "P77"},
                                {"user_id", "NUV@tester"},
                                {"address", "10.8.0.6"},
                                {"name", QSysInfo::machineHostName()},
                                {"tunneled", 0},
                                {"dynamic", 0}};
        const QJsonArray list{
            QJsonObject{{"ip", "203.0.113.10"}, {"slot", 0}, {"state", 1}, {"days", 30}, {"pc", ""}},
            QJsonObject{{"ip", "203.0.113.11"}, {"slot", 0}, {"state", 1}, {"days", 30}, {"pc", ""}},
        };
        session.Play(1, {login, S::SendType(7), S::Expect("list"),
                         S::Send({{"type", 10}, {"fixed", list}}),
                         QJsonObject{{"expect", "change"}, {"address", "203.0.113.10"}},
                         S::Send({{"type", 12}, {"address", "203.0.113.10"}}),
                         S::Expect("reported")});
    }

    void StartClient(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NUV_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", home.file("config"));
        env.insert("NUV_STANDIN_OVPN_USER", "NUV@tester");
        env.insert("NUV_STANDIN_OVPN_PASSWORD", "s3cret&pw");
        env.insert("NUV_STANDIN_OVPN_RECORD", home.file("openvpn-arguments"));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(NUV_CLIENT_BINARY, arguments);
        ASSERT_TRUE(client.waitForStarted());
    }

    QString Log() const {
        const QString day = QDate::currentDate().toString("yyyyMMdd");
        return AnsiToWide(ReadBytes(home.file("log/NuvClient" + day + ".txt")));
    }

    void TearDown() override {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
    }

    TempFolder home;
    WebStandIn web;
    SessionStandIn session;
    QProcess client;
};

TEST_F(BootRoad, SavedLoginReachesTheFirstIpChangeWithoutAClickAndEndsOnSigterm) {
    ScriptTheService();
    StartClient({"boot"});

    ASSERT_TRUE(session.WaitForCount("check", 1, 4, 60000)) << Log().toStdString();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Log().contains("203.0.113.10로 IP변경 완료"); },
                                   15000))
        << Log().toStdString();
    EXPECT_TRUE(session.FailedChecks().isEmpty())
        << session.FailedChecks().join('\n').toStdString();
    EXPECT_EQ(IniFile(home.file("NUVClientSetup.ini")).ReadString("Entry", "LastUsedIP"),
              "203.0.113.10");

    // The automatic login uses the server's answer as it is: no name is resolved, and the
    // password never reaches OpenVPN's command line.
    const QString arguments = QString::fromUtf8(ReadBytes(home.file("openvpn-arguments")));
    EXPECT_TRUE(arguments.startsWith("--remote\n127.0.0.1\n1194\n")) << arguments.toStdString();
    EXPECT_FALSE(arguments.contains("s3cret")) << arguments.toStdString();
    EXPECT_FALSE(Log().contains("s3cret"));

    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    ASSERT_TRUE(client.waitForFinished(20000));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_TRUE(Log().endsWith("\t프로그램 종료\r\n")) << Log().toStdString();
}

}  // namespace
}  // namespace nuv::test
