// NuvUpdate killed with SIGKILL during an update: at random moments of the downloads, and
// exactly before each file-changing step of the replacement (strace's fault injection stops
// the call on entry and kills the program, so the step never happens). Whatever the moment,
// the install folder holds whole programs, old or new, that start; a mix of old and new is
// left only with the record of the moves still due, and the next start of NuvUpdate finishes
// them and completes its own update.
#include <signal.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <random>

#include "support/ReleasedProgram.h"
#include "support/SessionStandIn.h"
#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "update/MoveJournal.h"
#include "updater/SigningKeys.h"

namespace nuv::test {
namespace {

struct Version {
    QByteArray client;
    QByteArray tool;
    QByteArray inf;
};
// Real programs with their release notes; each run leaves "<program>.ran" with its version.
const Version& Old() {
    static const Version version{ReleasedProgram("NuvClient", "1.0.0.9"),
                                 ReleasedProgram("devcon", "1.0.0.9"), "old inf"};
    return version;
}
const Version& New() {
    static const Version version{ReleasedProgram("NuvClient", "1.0.0.10"),
                                 ReleasedProgram("devcon", "1.0.0.10"), "new inf"};
    return version;
}

// The system calls that change the install folder during the replacement: moves, the record's
// link or rename into place, removals.
const QString kFileSteps = QStringLiteral("rename,renameat,renameat2,link,linkat,unlink,unlinkat");

// Where the kill lands: before the `count`-th call of `syscall` in the thread that makes it
// (strace counts each system call of each thread on its own), or `afterMs` after the start.
struct KillPoint {
    QString what;
    QString syscall;
    int count = 0;
    int afterMs = 0;
};

bool Have(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

bool CanMakePidNamespaces() {
    QProcess probe;
    probe.start("unshare", {"--pid", "--fork", "--mount-proc", "true"});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

// The processes below `root`, found through their parents.
QList<pid_t> DescendantsOf(pid_t root) {
    QHash<pid_t, pid_t> parentOf;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        const QByteArray status = ReadBytes("/proc/" + entry + "/status");
        const qsizetype at = status.indexOf("\nPPid:");
        if (at >= 0)
            parentOf[pid] =
                status.mid(at + 6, status.indexOf('\n', at + 1) - at - 6).trimmed().toInt();
    }
    QList<pid_t> found{root};
    for (qsizetype i = 0; i < found.size(); ++i)
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
            if (it.value() == found[i]) found << it.key();
    found.removeFirst();
    return found;
}

class UpdaterKill : public ::testing::Test {
protected:
    static void SetUpTestSuite() { web_ = std::make_unique<WebStandIn>(); }
    static void TearDownTestSuite() { web_.reset(); }

    void SetUp() override {
        if (!CanMakePidNamespaces()) GTEST_SKIP() << "no PID namespaces here";
        if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
        ASSERT_TRUE(web().running());
        web().ClearRules();
        web().ClearRequests();
    }

    static WebStandIn& web() { return *web_; }

    // An install folder with the old version of two programs and a text file.
    static void InstallOld(const TempFolder& home) {
        web().WriteDeployIni(home.path(), {{"PublisherKey", "publisher.pub.pem"}});
        Put(home, Old());
    }
    static void Put(const TempFolder& home, const Version& version) {
        WriteBytes(home.file("NuvClient"), version.client);
        WriteBytes(home.file("devcon"), version.tool);
        WriteBytes(home.file("OemWin2k.inf"), version.inf);
        for (const char* program : {"NuvClient", "devcon"})
            QFile::setPermissions(home.file(program),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The web's list of the new version's files; each download waits `delayMs`.
    void ServeNewVersion(int delayMs = 0) {
        const KeyPair& publisher = SigningKeys::Get().publisher;
        const QList<std::pair<QString, QByteArray>> files{
            {"NuvClient", New().client}, {"devcon", New().tool}, {"OemWin2k.inf", New().inf}};
        QStringList urls;
        for (const auto& [name, content] : files) {
            web().Add({.path = "/files/" + name, .answer = content, .delayMs = delayMs});
            if (name != "OemWin2k.inf")
                web().Add({.path = "/files/" + name + ".sig",
                           .answer = SigningKeys::Sign(publisher, content)});
            urls << web().httpsUrl("/files/" + name);
        }
        AnswerList(urls.join(u',').toUtf8());
    }
    void AnswerList(const QByteArray& list) {
        web().Add({.path = "/service/vodo/vodo_cs_contents.php",
                   .body = QByteArray("content=update_file_list"),
                   .answer = list});
    }

    // Runs NuvUpdate "boot" on `home` in a PID namespace of its own (a NuvClient of another
    // test on this machine would make it wait), killed at `kill` when given. True when it ran
    // to its end and started the client again.
    bool RunUpdater(const TempFolder& home, const KillPoint* kill = nullptr,
                    const QString& traceFile = {}) {
        QFile::remove(home.file("NuvClient.ran"));
        QStringList command{QStringLiteral(NUV_UPDATE_BINARY), QStringLiteral("boot")};
        if (kill && !kill->syscall.isEmpty())
            command = QStringList{"strace",
                                  "-f",
                                  "-qq",
                                  "-o",
                                  "/dev/null",
                                  "-e",
                                  "trace=" + kill->syscall,
                                  "-e",
                                  QStringLiteral("inject=%1:signal=KILL:when=%2")
                                      .arg(kill->syscall)
                                      .arg(kill->count)} +
                      command;
        else if (!traceFile.isEmpty())
            command =
                QStringList{"strace", "-f", "-qq", "-o", traceFile, "-e", "trace=" + kFileSteps} +
                command;
        // The namespace's first process stays until the restarted client has left its record,
        // since its end would end every process inside.
        const QString script = QStringLiteral(
            "\"$@\"; rc=$?; i=0; "
            "while [ $rc -eq 0 ] && [ ! -e \"$NUV_HOME/NuvClient.ran\" ] && [ $i -lt 200 ]; do "
            "sleep 0.05; i=$((i+1)); done; exit $rc");
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("NUV_HOME", home.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The test build's stand-in for /etc/nuvclient: root's folder of the test keys.
        environment.insert("NUV_TEST_TRUST_FOLDER", SigningKeys::Get().folder);
        // The leak checker of a sanitizer build stops the program's threads with ptrace at
        // the end, which a program that strace traces already cannot do.
        if (command.first() == u"strace")
            environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") +
                                                   QStringLiteral(":detect_leaks=0"));
        updater.setProcessEnvironment(environment);
        updater.start("unshare", QStringList{"--pid", "--fork", "--mount-proc", "/bin/sh", "-c",
                                             script, "sh"} +
                                     command);
        if (!updater.waitForStarted(10000)) return false;
        if (kill && kill->afterMs > 0) {
            ProcessEventsUntil([] { return false; }, kill->afterMs);
            for (const pid_t pid : DescendantsOf(static_cast<pid_t>(updater.processId())))
                if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() ==
                    QFileInfo(QStringLiteral(NUV_UPDATE_BINARY)).canonicalFilePath())
                    ::kill(pid, SIGKILL);
        }
        EXPECT_TRUE(updater.waitForFinished(60000));
        stderrText = QString::fromUtf8(updater.readAllStandardError());
        return updater.exitStatus() == QProcess::NormalExit && updater.exitCode() == 0 &&
               QFile::exists(home.file("NuvClient.ran"));
    }

    // A whole update, traced: every step that changes the install folder, as the kill point
    // just before it.
    QList<KillPoint> StepsOfAnUpdate() {
        TempFolder home;
        TempFolder trace;
        InstallOld(home);
        EXPECT_TRUE(RunUpdater(home, nullptr, trace.file("steps"))) << stderrText.toStdString();
        EXPECT_TRUE(UpdatedCleanly(home));
        static const QRegularExpression kCall(QStringLiteral("^(\\d+)\\s+(\\w+)\\((.*)$"));
        QHash<QString, int> calls;  // per thread and system call
        QList<KillPoint> steps;
        for (const QByteArray& line : ReadBytes(trace.file("steps")).split('\n')) {
            const QRegularExpressionMatch call = kCall.match(QString::fromUtf8(line));
            if (!call.hasMatch()) continue;  // a call's resumption, an end of a thread
            const int count = ++calls[call.captured(1) + u' ' + call.captured(2)];
            // The restarted client's own record is no step of the update, and the signature
            // files are gone before anything is replaced.
            const QString arguments = call.captured(3);
            if (arguments.contains(home.path()) && !arguments.contains(".ran") &&
                !arguments.contains(".sig"))
                steps.push_back(
                    {QString(call.captured(2) + u'(' + call.captured(3)).remove(home.path() + u'/'),
                     call.captured(2), count});
        }
        return steps;
    }

    // Every program is whole, old or new, and may run; a mix of versions is left only with
    // the record of the moves still due.
    static ::testing::AssertionResult WholeProgramsOldOrNew(const TempFolder& home) {
        int newFiles = 0;
        const QList<std::tuple<const char*, QByteArray, QByteArray, bool>> files{
            {"NuvClient", Old().client, New().client, true},
            {"devcon", Old().tool, New().tool, true},
            {"OemWin2k.inf", Old().inf, New().inf, false}};
        for (const auto& [name, oldContent, newContent, program] : files) {
            const QByteArray content = ReadBytes(home.file(name));
            if (content != oldContent && content != newContent)
                return ::testing::AssertionFailure()
                       << name << " is neither version: " << content.data();
            if (program && !QFileInfo(home.file(name)).isExecutable())
                return ::testing::AssertionFailure() << name << " may not run";
            newFiles += content == newContent;
        }
        if (newFiles != 0 && newFiles != files.size() && !MoveJournal(home.path()).Exists())
            return ::testing::AssertionFailure()
                   << newFiles << " of " << files.size() << " files are new and nothing says so: "
                   << FilesIn(home.path()).join(' ').toStdString();
        return ::testing::AssertionSuccess();
    }

    // The new version in place, started again, and nothing of the runs left behind.
    ::testing::AssertionResult UpdatedCleanly(const TempFolder& home) const {
        if (ReadBytes(home.file("NuvClient")) != New().client ||
            ReadBytes(home.file("devcon")) != New().tool ||
            ReadBytes(home.file("OemWin2k.inf")) != New().inf)
            return ::testing::AssertionFailure() << "not the new version\n"
                                                 << stderrText.toStdString();
        if (ReadBytes(home.file("NuvClient.ran")) != "1.0.0.10\nboot\n")
            return ::testing::AssertionFailure() << "the new client did not start\n"
                                                 << stderrText.toStdString();
        const QStringList expected{"NuvClient", "NuvClient.ran", "OemWin2k.inf", "deploy.ini",
                                   "devcon"};
        if (FilesIn(home.path()) != expected)
            return ::testing::AssertionFailure()
                   << "left behind: " << FilesIn(home.path()).join(' ').toStdString();
        return ::testing::AssertionSuccess();
    }

    inline static std::unique_ptr<WebStandIn> web_;
    QString stderrText;
};

// Before each step of the replacement: the record of the moves put in place, each of the three
// moves, the removal of the record.
TEST_F(UpdaterKill, KilledBeforeAnyStepOfTheReplacementTheNextUpdateCompletes) {
    ServeNewVersion();
    const QList<KillPoint> steps = StepsOfAnUpdate();
    ASSERT_EQ(steps.size(), 5);
    for (const KillPoint& step : steps) {
        SCOPED_TRACE("killed before " + step.what.toStdString());
        TempFolder home;
        InstallOld(home);

        EXPECT_FALSE(RunUpdater(home, &step)) << "NuvUpdate was not killed";
        EXPECT_TRUE(WholeProgramsOldOrNew(home));

        EXPECT_TRUE(RunUpdater(home)) << stderrText.toStdString();
        EXPECT_TRUE(UpdatedCleanly(home));
    }
}

// The next start finishes the moves from the record alone, even when the web has nothing new.
TEST_F(UpdaterKill, KilledBetweenTwoMovesTheNextStartFinishesThemWithoutTheWeb) {
    ServeNewVersion();
    const QList<KillPoint> steps = StepsOfAnUpdate();
    const auto secondMove = std::find_if(steps.cbegin(), steps.cend(), [](const KillPoint& step) {
        return step.what.contains(QStringLiteral("devcon.tmp\", \"devcon\""));
    });
    ASSERT_NE(secondMove, steps.cend());
    TempFolder home;
    InstallOld(home);
    ASSERT_FALSE(RunUpdater(home, &*secondMove));
    ASSERT_TRUE(MoveJournal(home.path()).Exists()) << FilesIn(home.path()).join(' ').toStdString();
    EXPECT_EQ(ReadBytes(home.file("NuvClient")), New().client);  // the first of the list
    EXPECT_EQ(ReadBytes(home.file("devcon")), Old().tool);

    web().ClearRules();
    AnswerList("");
    EXPECT_TRUE(RunUpdater(home)) << stderrText.toStdString();
    EXPECT_TRUE(UpdatedCleanly(home));
}

// Random moments from the start through the downloads, which take a while here.
TEST_F(UpdaterKill, KilledAtRandomMomentsTheFolderStaysWholeAndTheNextUpdateCompletes) {
    const auto seed = static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch());
    SCOPED_TRACE(::testing::Message() << "random seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(100, 1500);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const KillPoint point{QStringLiteral("a random moment"), {}, 0, moment(random)};
        SCOPED_TRACE(::testing::Message() << "killed after " << point.afterMs << " ms");
        web().ClearRules();
        ServeNewVersion(200);
        TempFolder home;
        InstallOld(home);

        RunUpdater(home, &point);  // it may have finished already
        EXPECT_TRUE(WholeProgramsOldOrNew(home));

        EXPECT_TRUE(RunUpdater(home)) << stderrText.toStdString();
        EXPECT_TRUE(UpdatedCleanly(home));
    }
}

}  // namespace
}  // namespace nuv::test
