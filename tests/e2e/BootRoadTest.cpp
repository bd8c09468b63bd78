// The subscriber's whole road without a click: the real NuvClient, started with "boot" after a
// saved login, against the web and session stand-ins and an OpenVPN stand-in installed as
// nuv_openvpn, reaches its first IP change and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "support/SessionStandIn.h"
#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "support/world/ClientWorld.h"

namespace nuv::test {
namespace {

class BootRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.running());
        ASSERT_TRUE(session.ready());
        world.Install();
        world.SaveLogin();
    }

    TempFolder home;
    WebStandIn web;
    SessionStandIn session;
    ClientWorld world{home.path(), web, session};
};

TEST_F(BootRoad, SavedLoginReachesTheFirstIpChangeWithoutAClickAndEndsOnSigterm) {
    world.AnswerLogin();
    world.PlayLogin(1);
    world.Start();

    ASSERT_TRUE(session.WaitForCount("check", 1, 4, 60000)) << world.Story();
    ASSERT_TRUE(world.WaitForLog("203.0.113.10로 IP변경 완료", 1, 15000)) << world.Story();
    EXPECT_TRUE(session.FailedChecks().isEmpty())
        << session.FailedChecks().join('\n').toStdString();
    EXPECT_EQ(IniFile(home.file("NUVClientSetup.ini")).ReadString("Entry", "LastUsedIP"),
              "203.0.113.10");

    // The automatic login uses the server's answer as it is: no name is resolved, and the
    // password never reaches OpenVPN's command line.
    const QString arguments =
        QString::fromUtf8(ReadBytes(world.serviceFolder() + "/openvpn-arguments"));
    EXPECT_TRUE(arguments.startsWith("--remote\n127.0.0.1\n1194\n")) << arguments.toStdString();
    EXPECT_FALSE(arguments.contains("s3cret")) << arguments.toStdString();
    EXPECT_FALSE(world.Log().contains("s3cret"));

    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
}

}  // namespace
}  // namespace nuv::test
