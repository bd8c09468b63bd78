#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "SigningKeys.h"
#include "support/ReleasedProgram.h"
#include "support/WebStandIn.h"

// The real NuvUpdate program against the web stand-in, in a test install folder. It runs in
// a PID namespace of its own so that a NuvClient started by another test on this machine
// cannot make it wait; the namespace's first process stays until the restarted client has
// recorded its arguments, since ending it would end every process inside.
namespace nuv::test {
namespace {

bool CanMakePidNamespaces() {
    QProcess probe;
    probe.start("unshare", {"--pid", "--fork", "--mount-proc", "true"});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

class UpdaterProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { web_ = new WebStandIn; }
    static void TearDownTestSuite() {
        delete web_;
        web_ = nullptr;
    }
    void SetUp() override {
        if (!CanMakePidNamespaces()) GTEST_SKIP() << "no PID namespaces here";
        ASSERT_TRUE(web.running());
        web.ClearRules();
        web.ClearRequests();
        web.WriteDeployIni(home.path(), {{"PublisherKey", "publisher.pub.pem"}});
        WriteBytes(home.file("NuvClient"), ReleasedProgram("NuvClient", "1.0.0.9"));
        QFile::setPermissions(home.file("NuvClient"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteBytes(home.file("OemWin2k.inf"), "old inf");
    }

    void Serve(const QString& name, const QByteArray& content, const KeyPair* signer) {
        web.Add({.path = "/files/" + name, .answer = content});
        if (signer)
            web.Add(
                {.path = "/files/" + name + ".sig", .answer = SigningKeys::Sign(*signer, content)});
    }
    void AnswerList(const QStringList& names) {
        QStringList urls;
        for (const QString& name : names) urls << web.httpsUrl("/files/" + name);
        web.Add({.path = "/service/vodo/vodo_cs_contents.php",
                 .body = QByteArray("content=update_file_list"),
                 .answer = urls.join(u',').toUtf8()});
    }

    // Runs NuvUpdate with `arguments` from `workingFolder` (empty: the test's own); its exit
    // code.
    int RunUpdater(const QStringList& arguments, const QString& workingFolder = {}) {
        const QString waitForRestart = QStringLiteral(
            "\"$@\"; rc=$?; i=0; "
            "while [ ! -e \"$NUV_HOME/NuvClient.ran\" ] && [ $i -lt 200 ]; do sleep 0.05; "
            "i=$((i+1)); "
            "done; "
            "exit $rc");
        QFile::remove(home.file("NuvClient.ran"));
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("NUV_HOME", home.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The test build's stand-in for /etc/nuvclient: root's folder of the test keys.
        environment.insert("NUV_TEST_TRUST_FOLDER", SigningKeys::Get().folder);
        updater.setProcessEnvironment(environment);
        if (!workingFolder.isEmpty()) updater.setWorkingDirectory(workingFolder);
        updater.start("unshare", QStringList{"--pid", "--fork", "--mount-proc", "/bin/sh", "-c",
                                             waitForRestart, "sh", NUV_UPDATE_BINARY} +
                                     arguments);
        EXPECT_TRUE(updater.waitForFinished(60000));
        stderrText = QString::fromUtf8(updater.readAllStandardError());
        return updater.exitCode();
    }

    static WebStandIn* web_;
    WebStandIn& web = *web_;
    TempFolder home;
    QString stderrText;
};

WebStandIn* UpdaterProgram::web_ = nullptr;

TEST_F(UpdaterProgram, ReplacesSignedFilesAndRestartsTheClientWithItsArguments) {
    Serve("NuvClient", ReleasedProgram("NuvClient", "1.0.0.10"), &SigningKeys::Get().publisher);
    Serve("OemWin2k.inf", "new inf", nullptr);
    AnswerList({"NuvClient", "OemWin2k.inf"});

    EXPECT_EQ(RunUpdater({"boot", "x"}), 0) << stderrText.toStdString();

    EXPECT_EQ(ReadBytes(home.file("NuvClient.ran")), "1.0.0.10\nboot\nx\n")
        << stderrText.toStdString();
    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "new inf");
    EXPECT_EQ(FilesIn(home.path()),
              (QStringList{"NuvClient", "NuvClient.ran", "OemWin2k.inf", "deploy.ini"}));
}

TEST_F(UpdaterProgram, KeyOutsideRootsConfigurationFolderTrustsNothing) {
    // The install folder is the subscriber's to write, so a key there proves nothing; nor does
    // a name that climbs out of the trust folder.
    ASSERT_TRUE(QFile::copy(SigningKeys::Get().publisher.publicKey, home.file("mine.pem")));
    for (const QString& key :
         {home.file("mine.pem"),
          QDir(SigningKeys::Get().folder).relativeFilePath(home.file("mine.pem"))}) {
        SCOPED_TRACE(key.toStdString());
        web.ClearRules();
        web.WriteDeployIni(home.path(), {{"PublisherKey", key}});
        Serve("NuvClient", ReleasedProgram("NuvClient", "1.0.0.10"), &SigningKeys::Get().publisher);
        AnswerList({"NuvClient"});

        EXPECT_EQ(RunUpdater({"boot"}), 0) << stderrText.toStdString();

        EXPECT_EQ(ReadBytes(home.file("NuvClient.ran")), "1.0.0.9\nboot\n")
            << stderrText.toStdString();
    }
}

TEST_F(UpdaterProgram, UnsignedClientLeavesEveryFileAndRestartsTheOldClient) {
    Serve("OemWin2k.inf", "new inf", nullptr);
    Serve("NuvClient", ReleasedProgram("NuvClient", "1.0.0.10"), nullptr);
    AnswerList({"OemWin2k.inf", "NuvClient"});

    EXPECT_EQ(RunUpdater({"boot"}), 0) << stderrText.toStdString();

    EXPECT_EQ(ReadBytes(home.file("NuvClient.ran")), "1.0.0.9\nboot\n") << stderrText.toStdString();
    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "old inf");
    EXPECT_EQ(FilesIn(home.path()),
              (QStringList{"NuvClient", "NuvClient.ran", "OemWin2k.inf", "deploy.ini"}));
    // The signature was asked for and refused; nothing else went wrong.
    EXPECT_EQ(web.Requests().back().target, "/files/NuvClient.sig");
    EXPECT_FALSE(stderrText.contains("HttpSendRequest"));
}

// A CaFile named relative to the install folder holds wherever NuvUpdate was started from.
TEST_F(UpdaterProgram, RelativeCaFileLiesInTheInstallFolder) {
    ASSERT_TRUE(QFile::copy(web.caFile(), home.file("ca.pem")));
    WriteBytes(
        home.file("deploy.ini"),
        QStringLiteral("[Deploy]\r\nWebHost=%1\r\nCaFile=ca.pem\r\n").arg(web.host()).toUtf8());
    Serve("OemWin2k.inf", "new inf", nullptr);
    AnswerList({"OemWin2k.inf"});

    TempFolder elsewhere;
    EXPECT_EQ(RunUpdater({"boot"}, elsewhere.path()), 0) << stderrText.toStdString();

    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "new inf") << stderrText.toStdString();
    EXPECT_EQ(ReadBytes(home.file("NuvClient.ran")), "1.0.0.9\nboot\n");
}

}  // namespace
}  // namespace nuv::test
