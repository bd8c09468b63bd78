// OpenVPN killed outright while the tunnel is up: the client sees the program end, says the
// tunnel is down, dials again by itself and its new session switches again.
#include <signal.h>

#include "ClientFaultFixture.h"

namespace nuv::test {
namespace {

TEST_F(ClientFaultFixture, OpenVpnKilledWhileTheTunnelIsUpIsDialledAgain) {
    StartLoggedIn();
    const StoredFiles before = StoredFiles::Take(world.installFolder());
    const pid_t killed = world.OpenVpnPid();
    ASSERT_GT(killed, 0);

    ASSERT_TRUE(ReconnectsAfterTunnelLoss(2, SIGKILL));

    EXPECT_EQ(world.Log().count(QStringLiteral("VPN터널이 끊어짐")), 1) << world.Story();
    EXPECT_EQ(world.Log().count(QStringLiteral("VPN터널이 연결됨")), 2) << world.Story();
    const pid_t now = world.OpenVpnPid();
    EXPECT_GT(now, 0);
    EXPECT_NE(now, killed);
    EXPECT_TRUE(session.FailedChecks().isEmpty())
        << session.FailedChecks().join('\n').toStdString();
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
    // The OpenVPN that the service ran for the client is gone with the client.
    EXPECT_NE(::kill(now, 0), 0);
    EXPECT_TRUE(UnchangedOrValid(before, StoredFiles::Take(world.installFolder())));
}

}  // namespace
}  // namespace nuv::test
