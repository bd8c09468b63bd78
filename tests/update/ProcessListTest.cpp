#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "platform/ProcessList.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// A /proc look-alike: each process a folder with an exe link and a comm file.
class FakeProc {
public:
    void Add(const QString& pid, const QString& exeTarget, const QString& comm) {
        QDir().mkpath(root.file(pid));
        if (!exeTarget.isEmpty()) {
            ASSERT_EQ(::symlink(QFile::encodeName(exeTarget).constData(),
                                QFile::encodeName(root.file(pid + "/exe")).constData()),
                      0);
        }
        WriteBytes(root.file(pid + "/comm"), comm.toUtf8() + '\n');
    }
    TempFolder root;
};

TEST(ProcessList, NamesComeFromTheExecutableAndElseFromComm) {
    FakeProc proc;
    proc.Add("12", "/opt/nuv/NuvClient (deleted)", "NuvClient");  // replaced while running
    proc.Add("30", "/usr/bin/bash", "renamed");                   // comm set by the program
    proc.Add("2", QString(), "kworker/0:1");                      // no readable exe
    proc.Add("self", "/opt/nuv/NuvUpdate", "NuvUpdate");          // not a process folder
    proc.Add("77", "/opt/nuv/NuvClientHelper", "NuvClientHelper");
    const ProcFsProcessList list(proc.root.path());

    EXPECT_TRUE(list.AnyNamed("NuvClient"));
    EXPECT_FALSE(list.AnyNamed("nuvclient"));
    EXPECT_FALSE(list.AnyNamed("NuvClient (deleted)"));
    EXPECT_TRUE(list.AnyNamed("kworker/0:1"));
    EXPECT_FALSE(list.AnyNamed("NuvUpdate"));
    EXPECT_FALSE(list.AnyNameContains("NuvUpdate"));
    EXPECT_TRUE(list.AnyNameContains("ClientHelp"));
    EXPECT_TRUE(list.AnyNamed("bash"));
    EXPECT_FALSE(list.AnyNamed("renamed"));
}

TEST(ProcessList, AFolderThatCannotBeListedHasNoProcesses) {
    const ProcFsProcessList list(QStringLiteral("/nonexistent/proc"));
    EXPECT_FALSE(list.AnyNamed("NuvClient"));
    EXPECT_FALSE(list.AnyNameContains(""));
}

TEST(ProcessList, SeesARealProcessByItsFullNameBeyondCommsFifteenCharacters) {
    TempFolder folder;
    const QString name = QStringLiteral("NuvProcessListProbe%1").arg(::getpid());
    const QString program = folder.file(name);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    const ProcFsProcessList list;
    EXPECT_FALSE(list.AnyNamed(name));

    QProcess process;
    process.start(program, {QStringLiteral("30")});
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_TRUE(list.AnyNamed(name));
    EXPECT_FALSE(list.AnyNamed(name.left(15)));
    EXPECT_TRUE(list.AnyNameContains(QStringLiteral("ProcessListProbe")));
    process.kill();
    process.waitForFinished();
    EXPECT_FALSE(list.AnyNamed(name));
}

// A program that has exited is not running, even while its parent has not collected it yet
// (a launcher that reaps its children late keeps them as zombies for a while).
TEST(ProcessList, AnEndedChildThatWasNotCollectedIsNotRunning) {
    TempFolder folder;
    // Short enough that the kernel's comm holds all of it: a zombie has no exe link left.
    const QString name = QStringLiteral("NuvZ%1").arg(::getpid() % 100000);
    const QString program = folder.file(name);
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
    const bool seen = ProcFsProcessList().AnyNamed(name);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(zombie) << "the child did not end";
    EXPECT_FALSE(seen);
}

}  // namespace
}  // namespace nuv::test
