#include <gtest/gtest.h>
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

}  // namespace
}  // namespace nuv::test
