// The resolver file of the tunnel and the machine's own: moved aside whole and put back
// exactly, also by a service that starts after one that crashed, and never over a file that
// another program wrote meanwhile. (The in-place road, for a resolver file mounted from
// elsewhere, runs in TunneldDnsTest inside a namespace of the test's.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "support/TestSupport.h"
#include "tunneld/ResolverFile.h"

namespace nuv::test {
namespace {

using tunneld::ResolverFile;

const QByteArray kMachineFile = "# the machine's\nnameserver 192.0.2.53\nsearch lan\n";
const QStringList kTunnelResolvers{"10.8.0.1", "2001:db8::53"};

struct stat Stat(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.toLocal8Bit().constData(), &info), 0) << path.toStdString();
    return info;
}

bool Exists(const QString& path) {
    struct stat info {};
    return ::lstat(path.toLocal8Bit().constData(), &info) == 0;
}

class ResolverFileTest : public ::testing::Test {
protected:
    QString Target() const { return folder.file("resolv.conf"); }
    QString Kept() const { return folder.file("private-kept"); }
    ResolverFile File() const { return ResolverFile(Target(), Kept()); }

    void Apply() {
        QString why;
        ASSERT_TRUE(File().Apply(kTunnelResolvers, &why)) << why.toStdString();
        EXPECT_EQ(ReadBytes(Target()), ResolverFile::Contents(kTunnelResolvers));
        EXPECT_TRUE(S_ISREG(Stat(Target()).st_mode));
        EXPECT_EQ(Stat(Target()).st_mode & 07777, 0644u) << "every program must read it";
    }

    TempFolder folder;
};

TEST_F(ResolverFileTest, TheServicesFileHoldsOnlyNameserverLines) {
    const QByteArray text = ResolverFile::Contents(kTunnelResolvers);
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith('#'));
    EXPECT_EQ(lines[1], "nameserver 10.8.0.1");
    EXPECT_EQ(lines[2], "nameserver 2001:db8::53");
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(ResolverFile::IsServiceText(text));
    EXPECT_FALSE(ResolverFile::IsServiceText(kMachineFile));
}

TEST_F(ResolverFileTest, AFileGoesBackWithItsBytesInodeAndMode) {
    WriteBytes(Target(), kMachineFile);
    ::chmod(Target().toLocal8Bit().constData(), 0640);
    const struct stat before = Stat(Target());
    Apply();
    EXPECT_EQ(ReadBytes(File().AsidePath()), kMachineFile);

    File().Restore();
    const struct stat after = Stat(Target());
    EXPECT_EQ(ReadBytes(Target()), kMachineFile);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_FALSE(Exists(File().AsidePath()));
}

TEST_F(ResolverFileTest, ASymbolicLinkStaysALinkToTheSamePlace) {
    WriteBytes(folder.file("managed-resolv.conf"), kMachineFile);
    ASSERT_EQ(::symlink("managed-resolv.conf", Target().toLocal8Bit().constData()), 0);
    Apply();
    EXPECT_EQ(ReadBytes(folder.file("managed-resolv.conf")), kMachineFile)
        << "the link's target is not written through";

    File().Restore();
    EXPECT_TRUE(S_ISLNK(Stat(Target()).st_mode));
    char link[256] = {};
    ASSERT_GT(::readlink(Target().toLocal8Bit().constData(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "managed-resolv.conf");
    EXPECT_EQ(ReadBytes(Target()), kMachineFile);
}

TEST_F(ResolverFileTest, NoFileBeforeMeansNoFileAfter) {
    Apply();
    File().Restore();
    EXPECT_FALSE(Exists(Target()));
    EXPECT_FALSE(Exists(File().AsidePath()));
}

TEST_F(ResolverFileTest, AServiceThatStartsAfterACrashPutsTheMachinesFileBack) {
    WriteBytes(Target(), kMachineFile);
    Apply();  // and the service dies: nothing restores
    File().Recover();
    EXPECT_EQ(ReadBytes(Target()), kMachineFile);
    EXPECT_FALSE(Exists(File().AsidePath()));

    // Dying after its file was written but before the swap leaves the machine's in place and
    // the service's under the aside name: that one just goes.
    WriteBytes(File().AsidePath(), ResolverFile::Contents(kTunnelResolvers));
    File().Recover();
    EXPECT_EQ(ReadBytes(Target()), kMachineFile);
    EXPECT_FALSE(Exists(File().AsidePath()));

    // With nothing left, a start changes nothing.
    File().Recover();
    EXPECT_EQ(ReadBytes(Target()), kMachineFile);
}

// The in-place road keeps the old bytes in the service's private folder: after a crash they
// go back over the service's file, also one the crash cut short, but never over another's.
TEST_F(ResolverFileTest, KeptBytesGoBackOverTheServicesFileOnly) {
    const struct {
        const char* what;
        QByteArray there;
        QByteArray after;
    } cases[] = {
        {"the service's file", ResolverFile::Contents(kTunnelResolvers), kMachineFile},
        {"cut short before a byte was written", "", kMachineFile},
        {"cut short in the first line", ResolverFile::Contents({}).left(10), kMachineFile},
        {"another program's", "nameserver 198.51.100.53\n", "nameserver 198.51.100.53\n"},
    };
    for (const auto& c : cases) {
        WriteBytes(Target(), c.there);
        WriteBytes(Kept(), kMachineFile);
        File().Recover();
        EXPECT_EQ(ReadBytes(Target()), c.after) << c.what;
        EXPECT_FALSE(Exists(Kept())) << c.what;
    }
}

TEST_F(ResolverFileTest, AFileAnotherProgramWroteMeanwhileWins) {
    WriteBytes(Target(), kMachineFile);
    Apply();
    // The network manager writes a new file for a new network.
    WriteBytes(folder.file("new"), "nameserver 198.51.100.53\n");
    ASSERT_EQ(
        ::rename(folder.file("new").toLocal8Bit().constData(), Target().toLocal8Bit().constData()),
        0);
    File().Restore();
    EXPECT_EQ(ReadBytes(Target()), "nameserver 198.51.100.53\n");
    EXPECT_FALSE(Exists(File().AsidePath())) << "the older file is dropped";
}

TEST_F(ResolverFileTest, NothingIsAppliedOverALeftoverThatHasNotGoneBack) {
    WriteBytes(Target(), kMachineFile);
    WriteBytes(File().AsidePath(), "nameserver 192.0.2.1\n");
    QString why;
    EXPECT_FALSE(File().Apply(kTunnelResolvers, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(ReadBytes(Target()), kMachineFile);
    EXPECT_EQ(ReadBytes(File().AsidePath()), "nameserver 192.0.2.1\n");
}

TEST(MountPoint, IsReadFromTheMountTableWithItsEscapes) {
    TempFolder folder;
    WriteBytes(folder.file("mountinfo"),
               "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
               "431 22 8:1 /etc/netns/pc/resolv.conf /etc/resolv.conf rw - ext4 /dev/sda1 rw\n"
               "432 22 0:5 /x /tmp/with\\040space rw - tmpfs tmpfs rw\n");
    EXPECT_TRUE(tunneld::IsMountPoint("/etc/resolv.conf", folder.file("mountinfo")));
    EXPECT_TRUE(tunneld::IsMountPoint("/tmp/with space", folder.file("mountinfo")));
    EXPECT_FALSE(tunneld::IsMountPoint("/etc/hosts", folder.file("mountinfo")));
    EXPECT_FALSE(tunneld::IsMountPoint("/etc/resolv.conf", folder.file("missing")));
}

}  // namespace
}  // namespace nuv::test
