/*
 * Checks the two side channels of a session: the timed connect that tells whether a port can be
 * reached, and the UDP datagram that reports a failure. Real loopback sockets play the far end,
 * either accepting, refusing or leaving a request unanswered, and a SessionStandIn decodes the
 * datagram. A ScriptedPrompt is handed to the code under test and records what would be shown, so
 * the tests can also require silence.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTcpServer>

#include "platform/DeployConfig.h"
#include "session/CSocketWithTimeout.h"
#include "session/FailureDatagram.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

// Listening first makes the kernel pick a port that is free; once the probe is gone, a connect to
// it is refused.
quint16 ClosedPort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    return probe.serverPort();  // closed again when `probe` goes
}

TEST(ConnectWithTimeout, ConnectsToAListeningPortAndFailsOnAClosedOne) {
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    ScriptedPrompt prompt;
    // Both time limits must lead to the same results, for the open port and for the refused one.
    for (int seconds : {0, 5}) {
        CSocketWithTimeout up(prompt);
        ASSERT_TRUE(up.Create());
        EXPECT_TRUE(up.ConnectWithTimeout("127.0.0.1", listening.serverPort(), seconds)) << seconds;

        CSocketWithTimeout refused(prompt);
        ASSERT_TRUE(refused.Create());
        EXPECT_FALSE(refused.ConnectWithTimeout("127.0.0.1", ClosedPort(), seconds)) << seconds;
    }
    EXPECT_TRUE(prompt.shown.empty());
}

TEST(ConnectWithTimeout, GivesUpWhenThePeerNeverAnswers) {
    // A listener whose accept queue is full drops further connection requests unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Even with a backlog of 0 Linux queues one finished connection. Nothing here calls accept, so
    // the first client keeps that place taken.
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    ScriptedPrompt prompt;
    CSocketWithTimeout first(prompt);
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(first.ConnectWithTimeout("127.0.0.1", port, 1));  // fills the queue

    CSocketWithTimeout second(prompt);
    ASSERT_TRUE(second.Create());
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(second.ConnectWithTimeout("127.0.0.1", port, 1));
    // The limit is one second; 900 ms leaves room for timer inaccuracy and still rules out an
    // immediate refusal.
    EXPECT_GE(waited.elapsed(), 900) << "it did not wait for the peer at all";
    ::close(listener);
}

TEST(ReportFailureDatagram, OneDatagramReachesTheReportEndpoint) {
    SessionStandIn endpoint;
    ASSERT_TRUE(endpoint.ready());
    DeployConfig deploy;
    deploy.ReportHost = "127.0.0.1";
    deploy.ReportPort = endpoint.udpPort();
    ScriptedPrompt prompt;
    ReportFailureDatagram(deploy, prompt, 691, "NUV@김철수",
                          "691 : 인터넷회선이 안정적이지 못합니다.");

    ASSERT_TRUE(endpoint.WaitForCount("datagram", 0, 1));
    const QJsonObject d = endpoint.Events("datagram").first();
    // Two hex digits for each of the 380 bytes, so the Korean texts do not change the size of the
    // datagram.
    EXPECT_EQ(d.value("hex").toString().size(), 2 * 380);
    EXPECT_EQ(d.value("code").toInt(), 691);
    EXPECT_EQ(d.value("product").toString(), "NUV");
    EXPECT_EQ(d.value("user").toString(), "NUV@김철수");
    EXPECT_EQ(d.value("text").toString(), "691 : 인터넷회선이 안정적이지 못합니다.");
    EXPECT_TRUE(prompt.shown.empty());
}

TEST(ReportFailureDatagram, AnUnresolvableHostDropsTheReportSilently) {
    DeployConfig deploy;
    // The top-level domain .invalid is reserved and never resolves, so the lookup fails on any
    // network.
    deploy.ReportHost = "report.nuvzone.invalid";
    ScriptedPrompt prompt;
    ReportFailureDatagram(deploy, prompt, 0, "NUV@kim", "X");
    EXPECT_TRUE(prompt.shown.empty());
}

}  // namespace
}  // namespace nuv::test
