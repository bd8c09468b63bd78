/*
 * Checks the settings read from deploy.ini and the folder in which the programs look for it.
 * Loading does not fail on a missing file or key: the built-in value stands in its place. The
 * folder test changes NUV_HOME for the whole process and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "platform/DeployConfig.h"
#include "platform/InstallFolder.h"
#include "support/TestSupport.h"

namespace nuv {
namespace {

TEST(DeployConfig, MissingFileGivesTheBuiltInDefaults) {
    test::TempFolder dir;
    const DeployConfig c = DeployConfig::Load(dir.file("deploy.ini"));
    EXPECT_EQ(c.WebHost, "www.nuvzone.example");
    EXPECT_EQ(c.ReportHost, "report.nuvzone.example");
    EXPECT_EQ(c.ReportPort, 18000);
    EXPECT_EQ(c.SessionPort, 10010);
    EXPECT_EQ(c.OpenVpnPort, 80);
    EXPECT_EQ(c.KeyPhrase, "KZQ");
    EXPECT_TRUE(c.CaFile.isEmpty());
    EXPECT_TRUE(c.PublisherKey.isEmpty());
    EXPECT_TRUE(c.IpEchoUrl.isEmpty());
}

TEST(DeployConfig, ReadsTheDeploySection) {
    test::TempFolder dir;
    test::WriteBytes(dir.file("deploy.ini"),
                     "[Deploy]\r\nWebHost=127.0.0.1:8443\r\nSessionPort=20010\r\nKeyPhrase=ABC\r\n"
                     "CaFile=/tmp/ca.pem\r\nSiteAddresses1=1.1.1.1,2.2.2.2,3.3.3.3,4.4.4.4\r\n"
                     "IpEchoUrl=https://echo.example/ip\r\n");
    // The file has CRLF line ends, which must not end up in the values, and SiteAddresses1 must
    // stay one string despite its commas.
    const DeployConfig c = DeployConfig::Load(dir.file("deploy.ini"));
    EXPECT_EQ(c.WebHost, "127.0.0.1:8443");
    EXPECT_EQ(c.SessionPort, 20010);
    EXPECT_EQ(c.KeyPhrase, "ABC");
    EXPECT_EQ(c.CaFile, "/tmp/ca.pem");
    EXPECT_EQ(c.SiteAddresses1, "1.1.1.1,2.2.2.2,3.3.3.3,4.4.4.4");
    EXPECT_EQ(c.IpEchoUrl, "https://echo.example/ip");
    // The file does not name ReportPort, so it keeps its default: defaults apply key by key, not
    // only when the whole file is missing.
    EXPECT_EQ(c.ReportPort, 18000);
}

// Both programs read the same file, whatever folder they were started from. The publisher's
// key is no file of the install folder: its name is taken as written, for root's folder.
TEST(DeployConfig, RelativeCaFileLiesBesideDeployIni) {
    test::TempFolder dir;
    test::WriteBytes(dir.file("deploy.ini"),
                     "[Deploy]\r\nCaFile=ca.pem\r\nPublisherKey=keys/publisher.pem\r\n");
    const DeployConfig c = DeployConfig::Load(dir.file("deploy.ini"));
    EXPECT_EQ(c.CaFile, dir.file("ca.pem"));
    EXPECT_EQ(c.PublisherKey, "keys/publisher.pem");
}

TEST(InstallFolder, IsNuvHomeWhenSetElseTheExecutablesFolder) {
    const QByteArray saved = qgetenv("NUV_HOME");
    qunsetenv("NUV_HOME");
    const QString beside = InstallFolder();
    EXPECT_FALSE(beside.isEmpty());
    // The folder must hold the running test program itself, which shows that it does not come from
    // the current directory.
    EXPECT_TRUE(QFileInfo(beside + "/" + ProgramName()).exists());
    qputenv("NUV_HOME", "/tmp/nuv-home/");
    // The slash at the end is dropped, so InstallPath can add its own without doubling it.
    EXPECT_EQ(InstallFolder(), "/tmp/nuv-home");
    EXPECT_EQ(InstallPath("deploy.ini"), "/tmp/nuv-home/deploy.ini");
    // A null value means the variable was not set before, so it is removed again instead of being
    // left behind empty.
    if (saved.isNull()) qunsetenv("NUV_HOME"); else qputenv("NUV_HOME", saved);
}

}  // namespace
}  // namespace nuv
