#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "platform/ProcessList.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

constexpr uid_t kSubscriber = 1000;

// A /proc look-alike: each process a folder with its status (the real uid) and exe link.
class FakeProc {
public:
    void Add(const QString& pid, uid_t uid, const QString& exeTarget) {
        QDir().mkpath(root.file(pid));
        WriteBytes(
            root.file(pid + "/status"),
            QStringLiteral("Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t%1\t%1\t%1\t%1\n")
                .arg(uid)
                .toUtf8());
        if (!exeTarget.isEmpty()) {
            ASSERT_EQ(::symlink(QFile::encodeName(exeTarget).constData(),
                                QFile::encodeName(root.file(pid + "/exe")).constData()),
                      0);
        }
    }
    TempFolder root;
};

// Only the subscriber's run of the install folder's own program counts.
TEST(ProcessList, CountsOnlyThisUsersRunOfThisVeryProgram) {
    TempFolder install;
    TempFolder elsewhere;
    const QString program = install.file("NuvUpdate");
    WriteBytes(program, "program");
    WriteBytes(elsewhere.file("NuvUpdate"), "program");
    ASSERT_TRUE(QFile::link(program, elsewhere.file("link-to-NuvUpdate")));
    const QString installReal = QDir(install.path()).canonicalPath();

    const struct {
        const char* name;
        uid_t uid;
        QString exe;
        bool counts;
    } cases[] = {
        {"the install's program", kSubscriber, program, true},
        {"reached through a link", kSubscriber, elsewhere.file("link-to-NuvUpdate"), true},
        {"replaced while it runs", kSubscriber, installReal + "/NuvUpdate (deleted)", true},
        {"another user's run of it", kSubscriber + 1, program, false},
        {"root's run of it", 0, program, false},
        {"a copy of that name elsewhere", kSubscriber, elsewhere.file("NuvUpdate"), false},
        {"a removed copy elsewhere", kSubscriber, elsewhere.file("NuvUpdate (deleted)"), false},
        {"a program merely named like it", kSubscriber, install.file("NuvUpdate2"), false},
        {"no readable exe", kSubscriber, QString(), false},
    };
    for (const auto& c : cases) {
        FakeProc proc;
        proc.Add("12", c.uid, c.exe);
        proc.Add("self", kSubscriber, program);  // not a process folder
        EXPECT_EQ(ProcFsProcessList(proc.root.path(), kSubscriber).AnyRuns(program), c.counts)
            << c.name;
    }
    FakeProc unknownUser;
    QDir().mkpath(unknownUser.root.file("13"));
    ASSERT_TRUE(QFile::link(program, unknownUser.root.file("13/exe")));  // no status file
    EXPECT_FALSE(ProcFsProcessList(unknownUser.root.path(), kSubscriber).AnyRuns(program));
}

TEST(ProcessList, AFolderThatCannotBeListedHasNoProcesses) {
    EXPECT_FALSE(ProcFsProcessList(QStringLiteral("/nonexistent/proc")).AnyRuns("/bin/sleep"));
}

// A copy of /bin/sleep as `path`, which every user may run (and reach through its folder).
void InstallSleep(const QString& path) {
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ExeOwner | QFile::ReadGroup |
                                                              QFile::ExeGroup | QFile::ReadOther |
                                                              QFile::ExeOther);
}

// Runs `program` (through `prefix`, e.g. setpriv) until it has really replaced the starter.
class Running {
public:
    Running(const QString& program, const QStringList& prefix = {}) {
        QStringList command = prefix;
        command << program << QStringLiteral("30");
        process_.start(command.first(), command.mid(1));
        started_ = process_.waitForStarted();
        // The check is only meaningful once the program itself runs in the process.
        const QString exe = QStringLiteral("/proc/%1/exe").arg(process_.processId());
        for (int i = 0; i < 500 && started_ && QFile::symLinkTarget(exe) != program; ++i)
            ::usleep(10000);
        started_ = started_ && QFile::symLinkTarget(exe) == program;
    }
    ~Running() {
        process_.kill();
        process_.waitForFinished();
    }
    bool started() const { return started_; }

private:
    QProcess process_;
    bool started_ = false;
};

// Real processes: another user's NuvUpdate and NuvClient of this install, and this user's
// program of that name elsewhere (cp /bin/sleep ~/NuvUpdate), change nothing.
TEST(ProcessList, RealProcessesOfAnotherUserOrElsewhereDoNotCount) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start programs as another user";
    TempFolder install;
    TempFolder elsewhere;
    const QString folder = QDir(install.path()).canonicalPath();
    const QString updater = folder + "/NuvUpdate";
    const QString client = folder + "/NuvClient";
    const QString copy = QDir(elsewhere.path()).canonicalPath() + "/NuvUpdate";
    InstallSleep(updater);
    InstallSleep(client);
    InstallSleep(copy);
    const ProcFsProcessList list;
    const QStringList otherUser{"setpriv", QStringLiteral("--reuid=%1").arg(kOtherUser),
                                QStringLiteral("--regid=%1").arg(kOtherUser), "--clear-groups"};

    const Running othersUpdater(updater, otherUser);
    const Running othersClient(client, otherUser);
    const Running ownCopy(copy);
    ASSERT_TRUE(othersUpdater.started() && othersClient.started() && ownCopy.started());
    EXPECT_FALSE(list.AnyRuns(updater));
    EXPECT_FALSE(list.AnyRuns(client));

    auto own = std::make_unique<Running>(updater);
    ASSERT_TRUE(own->started());
    EXPECT_TRUE(list.AnyRuns(updater));
    // Replaced under it, as an update or a package upgrade does: still the install's program.
    InstallSleep(folder + "/NuvUpdate.new");
    ASSERT_TRUE(::rename(QFile::encodeName(folder + "/NuvUpdate.new").constData(),
                         QFile::encodeName(updater).constData()) == 0);
    EXPECT_TRUE(list.AnyRuns(updater));
    own.reset();
    EXPECT_FALSE(list.AnyRuns(updater));
}

// A program that has exited is not running, even while its parent has not collected it yet
// (a launcher that reaps its children late keeps them as zombies for a while).
TEST(ProcessList, AnEndedChildThatWasNotCollectedIsNotRunning) {
    TempFolder folder;
    const QString program = QDir(folder.path()).canonicalPath() + "/NuvClient";
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray path = QFile::encodeName(program);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(path.constData(), path.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Not reaped: wait until the kernel shows it as a zombie.
    const QString stat = QStringLiteral("/proc/%1/stat").arg(child);
    bool zombie = false;
    for (int i = 0; i < 500 && !zombie; ++i) {
        const QByteArray text = ReadBytes(stat);
        zombie = text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
        if (!zombie) ::usleep(10000);
    }
    const bool seen = ProcFsProcessList().AnyRuns(program);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(zombie) << "the child did not end";
    EXPECT_FALSE(seen);
}

}  // namespace
}  // namespace nuv::test
