#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "SigningKeys.h"
#include "support/WebStandIn.h"

// The real NuvUpdate program against the web stand-in, in a test install folder. It runs in
// a PID namespace of its own so that a NuvClient started by another test on this machine
// cannot make it wait; the namespace's first process stays until the restarted client has
// recorded its arguments, since ending it would end every process inside.
namespace nuv::test {
namespace {

// A stand-in client: records which version ran and with which arguments.
QByteArray ClientScript(const char* version) {
    return QByteArray("#!/bin/sh\nhere=$(dirname \"$0\")\nprintf '%s\\n' ") + version +
           " \"$@\" > \"$here/restarted.part\" && mv \"$here/restarted.part\" "
           "\"$here/restarted\"\n";
}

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
        web.WriteDeployIni(home.path(), {{"PublisherKey", SigningKeys::Get().publisher.publicKey}});
        WriteBytes(home.file("NuvClient"), ClientScript("old"));
        QFile::setPermissions(home.file("NuvClient"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteBytes(home.file("readme.txt"), "old readme");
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
            "while [ ! -e \"$NUV_HOME/restarted\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); "
            "done; "
            "exit $rc");
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("NUV_HOME", home.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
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
    Serve("NuvClient", ClientScript("new"), &SigningKeys::Get().publisher);
    Serve("readme.txt", "new readme", nullptr);
    AnswerList({"NuvClient", "readme.txt"});

    EXPECT_EQ(RunUpdater({"boot", "x"}), 0) << stderrText.toStdString();

    EXPECT_EQ(ReadBytes(home.file("restarted")), "new\nboot\nx\n") << stderrText.toStdString();
    EXPECT_EQ(ReadBytes(home.file("readme.txt")), "new readme");
    EXPECT_EQ(FilesIn(home.path()),
              (QStringList{"NuvClient", "deploy.ini", "readme.txt", "restarted"}));
}

TEST_F(UpdaterProgram, UnsignedClientLeavesEveryFileAndRestartsTheOldClient) {
    Serve("readme.txt", "new readme", nullptr);
    Serve("NuvClient", ClientScript("new"), nullptr);
    AnswerList({"readme.txt", "NuvClient"});

    EXPECT_EQ(RunUpdater({"boot"}), 0) << stderrText.toStdString();

    EXPECT_EQ(ReadBytes(home.file("restarted")), "old\nboot\n") << stderrText.toStdString();
    EXPECT_EQ(ReadBytes(home.file("readme.txt")), "old readme");
    EXPECT_EQ(FilesIn(home.path()),
              (QStringList{"NuvClient", "deploy.ini", "readme.txt", "restarted"}));
    // The signature was asked for and refused; nothing else went wrong.
    EXPECT_EQ(web.Requests().back().target, "/files/NuvClient.sig");
    EXPECT_FALSE(stderrText.contains("HttpSendRequest"));
}

// A CaFile named relative to the install folder holds wherever NuvUpdate was started from.
TEST_F(UpdaterProgram, RelativeCaFileLiesInTheInstallFolder) {
    ASSERT_TRUE(QFile::copy(web.caFile(), home.file("ca.pem")));
    WriteBytes(home.file("deploy.ini"),
               QStringLiteral("[Deploy]\r\nWebHost=%1\r\nCaFile=ca.pem\r\nPublisherKey=%2\r\n")
                   .arg(web.host(), SigningKeys::Get().publisher.publicKey)
                   .toUtf8());
    Serve("readme.txt", "new readme", nullptr);
    AnswerList({"readme.txt"});

    TempFolder elsewhere;
    EXPECT_EQ(RunUpdater({"boot"}, elsewhere.path()), 0) << stderrText.toStdString();

    EXPECT_EQ(ReadBytes(home.file("readme.txt")), "new readme") << stderrText.toStdString();
    EXPECT_EQ(ReadBytes(home.file("restarted")), "old\nboot\n");
}

}  // namespace
}  // namespace nuv::test
