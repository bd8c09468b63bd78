// The address the Internet sees, asked by the real NuvClient of an HTTPS echo stand-in on
// loopback (the web stand-in with its own authority, as deploy.ini's CaFile) after each switch.
#include <gtest/gtest.h>

#include <QProcess>

#include "CommandLine.h"
#include "support/SessionStandIn.h"
#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "support/world/ClientWorld.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

// Must differ from the address the client switches to, since the mismatch is what makes the client
// log and publish.
const QString kElsewhere = QStringLiteral("198.51.100.7");

class OutsideAddress : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.running());
        ASSERT_TRUE(session.ready());
    }

    // Logged in by itself up to the first switch; `echo` puts IpEchoUrl into deploy.ini.
    void StartClient(bool echo = true) {
        // Without the echo the list of extra settings is empty, so deploy.ini gets no IpEchoUrl.
        // The URL is the HTTPS one because Asks() counts only requests that came over TLS.
        world.Install(echo ? QList<QPair<QString, QString>>{{"IpEchoUrl", web.httpsUrl("/ip")}}
                           : QList<QPair<QString, QString>>{});
        world.SaveLogin();
        world.AnswerLogin();
        world.PlayLogin(1);
        world.Start();
        ASSERT_TRUE(world.WaitForLog(ClientWorld::kFirstAddress + "로 IP변경 완료", 1, 60000))
            << world.Story();
    }

    // The switch to the second address, confirmed by the server.
    void SwitchToSecond() {
        // Queued on session 1, the connection StartClient() logged in on, before the command runs:
        // `--wait` holds the command until the server has confirmed.
        session.Play(1,
                     {QJsonObject{{"expect", "change"}, {"address", ClientWorld::kSecondAddress}},
                      S::Send({{"type", 12}, {"address", ClientWorld::kSecondAddress}})});
        const Command switched =
            RunCommand(world, {"switch", ClientWorld::kSecondAddress, "--wait", "--json"});
        ASSERT_EQ(switched.exitCode, 0) << switched.err.toStdString() << world.Story();
    }

    // Runs a whole `status` command each time. A missing key, like output that is no JSON, reads
    // as an empty string.
    QString Outside() const {
        return RunCommand(world, {"status", "--json"}).json["outsideAddress"].toString();
    }

    // Waits until `status` reports `address` as the outside address.
    bool OutsideBecomes(const QString& address) {
        return ProcessEventsUntil([&] { return Outside() == address; }, 30000);
    }

    int Asks() const {
        int asks = 0;
        for (const WebStandIn::Request& request : web.Requests())
            asks += request.target == "/ip" && request.tls;
        return asks;
    }

    // Each call adds a rule that serves one request, so two calls script the answers to two asks,
    // in that order.
    void Echo(const QByteArray& answer, int delayMs = 0) {
        web.Add({.path = "/ip", .answer = answer, .delayMs = delayMs, .times = 1});
    }

    TempFolder home;
    WebStandIn web;
    SessionStandIn session;
    // Declared last because it is built from the three members above; it is also destroyed first,
    // while they still exist.
    ClientWorld world{home.path(), web, session};
};

TEST_F(OutsideAddress, TheSameAddressIsReportedAndADifferentOneLoggedAndPublished) {
    // The line end must not count as part of the address: the client is expected to report it
    // without one.
    Echo(ClientWorld::kFirstAddress.toLatin1() + "\n");
    Echo(kElsewhere.toLatin1());
    // A fatal failure inside a helper only leaves the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(StartClient());
    EXPECT_TRUE(OutsideBecomes(ClientWorld::kFirstAddress)) << world.Story();

    // The listener has to be connected before the switch, or the event could pass unheard; its
    // "listening" line tells when it is.
    QProcess events;
    events.setProcessEnvironment(CommandEnvironment(world));
    events.start(NUV_CLIENT_BINARY, {"events"});
    ASSERT_TRUE(events.waitForStarted());
    QByteArray heard;
    while (!heard.contains("listening") && events.waitForReadyRead(30000))
        heard += events.readAll();

    ASSERT_NO_FATAL_FAILURE(SwitchToSecond());
    const QString differs = "외부에서 보이는 IP가 다릅니다: " + kElsewhere;
    EXPECT_TRUE(world.WaitForLog(differs)) << world.Story();
    EXPECT_EQ(Outside(), kElsewhere);
    while (!heard.contains("outsideDiffers") && events.waitForReadyRead(30000))
        heard += events.readAll();
    EXPECT_TRUE(QString::fromUtf8(heard).contains("outsideDiffers " + kElsewhere + " " + differs))
        << heard.toStdString();
    events.kill();
    events.waitForFinished();

    EXPECT_EQ(Asks(), 2);
    EXPECT_TRUE(session.FailedChecks().isEmpty())
        << session.FailedChecks().join('\n').toStdString();
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
}

TEST_F(OutsideAddress, AnswersThatAreNoAddressShowNothing) {
    const QString notAnAddress = QStringLiteral("외부 IP 확인 서버의 응답이 IP 주소가 아닙니다");
    // Holds a valid address inside markup, so the body has to be taken as a whole and not searched
    // for one.
    Echo("<html><body>203.0.113.10</body></html>");
    // 16 characters, where the longest dotted IPv4 address has 15 (four groups of three digits and
    // three dots).
    Echo("203.0.113.100000");  // too long to be an address
    ASSERT_NO_FATAL_FAILURE(StartClient());
    EXPECT_TRUE(world.WaitForLog(notAnAddress)) << world.Story();
    EXPECT_EQ(Outside(), "");

    ASSERT_NO_FATAL_FAILURE(SwitchToSecond());
    // The line from the first switch is still in the log, so only a count of 2 shows that the
    // second answer was turned down too.
    EXPECT_TRUE(world.WaitForLog(notAnAddress, 2)) << world.Story();
    EXPECT_EQ(Outside(), "");
    EXPECT_EQ(Asks(), 2);  // a wrong answer is not asked again
    EXPECT_FALSE(world.Log().contains("외부에서 보이는 IP가 다릅니다"));
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
}

TEST_F(OutsideAddress, AnEchoThatKeepsSilentIsAskedTwiceAtMost) {
    // Longer than the client waits, for every ask.
    web.Add({.path = "/ip", .answer = ClientWorld::kFirstAddress.toLatin1(), .delayMs = 12000});
    ASSERT_NO_FATAL_FAILURE(StartClient());
    EXPECT_TRUE(world.WaitForLog("외부 IP 확인 서버가 응답하지 않습니다")) << world.Story();
    // Read after the log line has appeared, so both asks come before the client reports the
    // silence.
    EXPECT_EQ(Asks(), 2);
    EXPECT_EQ(Outside(), "");
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
}

TEST_F(OutsideAddress, WithoutAnEchoServiceNothingIsAsked) {
    // An answer is ready all the same, so a count of zero comes from the missing setting.
    Echo(ClientWorld::kFirstAddress.toLatin1());
    ASSERT_NO_FATAL_FAILURE(StartClient(false));
    ASSERT_NO_FATAL_FAILURE(SwitchToSecond());
    EXPECT_EQ(Outside(), "");
    EXPECT_EQ(Asks(), 0);
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
}

}  // namespace
}  // namespace nuv::test
