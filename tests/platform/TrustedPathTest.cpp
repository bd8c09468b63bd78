// Which paths root may run or read: every step root's and writable by no one else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include "support/TestSupport.h"
#include "platform/TrustedPath.h"

using nuv::PathKind;
using nuv::UntrustedReason;

TEST(TrustedPath, OnlyPathsNoOneButRootCanChangeAreTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make root's and others' files";
    // A root-owned folder under the sticky /tmp, as the tests' worlds have.
    QByteArray base = QDir::tempPath().toLocal8Bit() + "/nuv-trust-XXXXXX";
    // mkdtemp replaces the X's in base's own buffer, so root must be taken from it afterwards. It
    // creates the folder with mode 0700, which the chmod then opens to 0755.
    ASSERT_TRUE(::mkdtemp(base.data()));
    const QString root = QString::fromLocal8Bit(base);
    ::chmod(base.constData(), 0755);
    // The mode is set by chmod after the write, so the umask has no say in it.
    auto make = [&](const QString& name, mode_t mode, uid_t owner = 0) {
        const QString path = root + u'/' + name;
        nuv::test::WriteBytes(path, "x");
        ::chmod(path.toLocal8Bit().constData(), mode);
        (void)!::chown(path.toLocal8Bit().constData(), owner, 0);
        return path;
    };
    const QString good = make("good", 0644);
    const QString program = make("program", 0755);
    QDir().mkpath(root + "/open");
    ::chmod((root + "/open").toLocal8Bit().constData(), 0777);
    // The file itself is root's with 0644; only the folder around it is open, so the refusal has
    // to come from checking the parents.
    const QString inOpenFolder = make("open/file", 0644);
    ::symlink(good.toLocal8Bit().constData(), (root + "/link").toLocal8Bit().constData());

    struct Case {
        QString path;
        PathKind kind;
        const char* problem;  // nullptr: trusted
    };
    // Building the table also creates files, through the make calls in its rows. Mode 0664 fails
    // on the group's write bit (020), 0646 on the others' (002). The temporary folder is refused
    // as the target yet accepted as a parent of root, where its sticky bit keeps others from
    // replacing entries they do not own.
    const Case cases[] = {
        {good, PathKind::File, nullptr},
        {program, PathKind::Program, nullptr},
        {root, PathKind::Folder, nullptr},
        {good, PathKind::Program, "not executable"},
        {make("group-writable", 0664), PathKind::File, "writable by group or others"},
        {make("other-writable", 0646), PathKind::File, "writable by group or others"},
        {make("users", 0644, 47111), PathKind::File, "not owned by root"},
        {inOpenFolder, PathKind::File, "open is writable by group or others"},
        {root + "/link", PathKind::File, "symbolic link"},
        {root + "/missing", PathKind::File, "missing"},
        {root, PathKind::File, "not a regular file"},
        {good, PathKind::Folder, "not a folder"},
        {QDir::tempPath(), PathKind::Folder, "writable by group or others"},
        {"relative/path", PathKind::File, "not an absolute path"},
        {root + "/open/../good", PathKind::File, "'..'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::optional<QString> problem = UntrustedReason(c.path, c.kind);
        if (!c.problem) {
            EXPECT_FALSE(problem) << problem->toStdString();
            continue;
        }
        // ASSERT leaves the test when no reason came back, so the dereference below has a value.
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->contains(QLatin1StringView(c.problem))) << problem->toStdString();
    }
    QDir(root).removeRecursively();
}
