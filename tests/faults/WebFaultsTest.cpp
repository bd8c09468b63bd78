// A web API that fails the client: an error status, a request held until the connection
// drops, a connection closed without an answer, a certificate nobody vouches for. The client
// treats each as an empty answer and goes on with what it can do.
#include <signal.h>

#include "ClientFaultFixture.h"
#include "platform/IniFile.h"

namespace nuv::test {
namespace {

const QString kContents = QStringLiteral("/service/vodo/vodo_cs_contents.php");
const QString kQos = QStringLiteral("/service/vodo/get_qos.php");

struct WebFault {
    const char* name;
    WebStandIn::Rule rule;  // how the faulty requests are answered; the path is filled in
};

void PrintTo(const WebFault& fault, std::ostream* os) {
    *os << fault.name;
}

class WebFaults : public ClientFaultFixture, public ::testing::WithParamInterface<WebFault> {};

// The version check (at start and before each reconnection, HTTPS) and the bandwidth request
// (before each tunnel, plain HTTP) fail; the login itself is answered. The client logs in,
// switches, loses its tunnel, dials again and switches again.
TEST_P(WebFaults, VersionCheckAndBandwidthRequestFailWithoutStoppingTheClient) {
    WebStandIn::Rule version = GetParam().rule;
    version.path = kContents;
    version.body = QByteArray("content=current_version");
    WebStandIn::Rule qos = GetParam().rule;
    qos.path = kQos;
    web().Add(version);
    web().Add(qos);
    StartLoggedIn();
    const StoredFiles before = StoredFiles::Take(world.installFolder());

    EXPECT_TRUE(ReconnectsAfterTunnelLoss(2, SIGTERM));

    int versionChecks = 0;
    for (const WebStandIn::Request& request : web().Requests())
        versionChecks += request.body == "content=current_version";
    EXPECT_EQ(versionChecks, 2);  // at start and before the reconnection
    EXPECT_FALSE(world.Log().contains(QStringLiteral("업데이트 있음")));
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
    EXPECT_TRUE(UnchangedOrValid(before, StoredFiles::Take(world.installFolder())));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebFaults,
    ::testing::Values(
        WebFault{"Status500", {.status = 500, .answer = "<html>Internal Server Error</html>"}},
        // The client's own limit (60 s without a byte) is proven against its HTTP client with
        // a shortened limit; here the request hangs for a while and then the line drops.
        WebFault{"HeldThenDropped", {.delayMs = 2000, .close = true}},
        WebFault{"ClosedWithoutAnswer", {.close = true}}),
    [](const ::testing::TestParamInfo<WebFault>& row) { return row.param.name; });

// A web host whose certificate no trusted authority signed: nothing is sent to it, the
// subscriber sees why, the automatic login gives way to the login window, and the next start
// with the right authority logs in.
TEST_F(ClientFaultFixture, UnknownCertificateStopsTheLoginAndTheNextStartLogsIn) {
    TempFolder stranger;
    const QString strangerAuthority = WebStandIn::MakeAuthority(stranger.path());
    world.Install();
    world.SaveLogin();
    world.AnswerLogin();
    IniFile deploy(world.InstallFile("deploy.ini"));
    ASSERT_TRUE(deploy.WriteString("Deploy", "CaFile", strangerAuthority));
    const StoredFiles before = StoredFiles::Take(world.installFolder());

    world.Start();
    // The version check and the account check each fail at the send.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return world.Stderr().count(QStringLiteral("HttpSendRequest [")) >= 2; }, 30000))
        << world.Story();
    for (const WebStandIn::Request& request : web().Requests())
        EXPECT_FALSE(request.tls) << request.head.toStdString();
    EXPECT_TRUE(world.Running()) << world.Story();
    EXPECT_FALSE(world.Log().contains(QStringLiteral("VPN터널이 연결됨")));
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
    EXPECT_TRUE(UnchangedOrValid(before, StoredFiles::Take(world.installFolder())));

    ASSERT_TRUE(deploy.WriteString("Deploy", "CaFile", web().caFile()));
    world.PlayLogin(1);
    world.Start();
    EXPECT_TRUE(world.WaitForLog(ClientWorld::kFirstAddress + "로 IP변경 완료")) << world.Story();
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
}

}  // namespace
}  // namespace nuv::test
