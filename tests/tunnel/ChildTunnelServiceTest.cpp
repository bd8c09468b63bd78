// When a client running as root may start the tunnel service as its own child, with which
// programs, and the child on its socket pair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>

#include "support/TestSupport.h"
#include "tunnel/ChildTunnelService.h"
#include "platform/TrustedPath.h"
#include "tunnel/TunnelServiceChannel.h"
#include "tunnel/TunnelServiceStandIn.h"

namespace nuv::test {
namespace {

// A folder of the service program and an install folder, each with what root would run.
class ChildServiceFolders {
public:
    ChildServiceFolders() {
        QDir().mkpath(service);
        QDir().mkpath(install);
        Program(service + QStringLiteral("/nuvclient-tunneld"));
        Program(install + QStringLiteral("/nuv_openvpn"));
        Program(pppd);
        Program(userPppd);
    }
    static void Program(const QString& path) {
        WriteBytes(path, "#!/bin/sh\n");
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }
    static void Mode(const QString& path, mode_t mode) {
        ::chmod(QFile::encodeName(path).constData(), mode);
    }
    static void Owner(const QString& path, uid_t uid) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0);
    }

    TempFolder root;
    QString service = root.file(QStringLiteral("bin"));
    QString install = root.file(QStringLiteral("NUV"));
    QString pppd = root.file(QStringLiteral("bin/pppd"));
    QString userPppd = root.file(QStringLiteral("pppd-of-a-user"));
};

struct DecisionCase {
    const char* name;
    std::function<void(ChildServiceFolders&)> change;
    bool child;
    const char* problem;  // part of the reason when there is no child
};

TEST(ChildTunnelService, OnlyProgramsSafeForRootAreRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "the files must be root's";
    const uid_t someone = 4321;
    const DecisionCase cases[] = {
        {"all root's", [](ChildServiceFolders&) {}, true, ""},
        {"service group-writable",
         [](ChildServiceFolders& f) { f.Mode(f.service + "/nuvclient-tunneld", 0775); }, false,
         "writable by group or others"},
        {"service folder other-writable", [](ChildServiceFolders& f) { f.Mode(f.service, 0777); },
         false, "writable by group or others"},
        {"service folder sticky but open", [](ChildServiceFolders& f) { f.Mode(f.service, 01777); },
         false, "writable by group or others"},
        {"service not root's",
         [&](ChildServiceFolders& f) { f.Owner(f.service + "/nuvclient-tunneld", someone); }, false,
         "not owned by root"},
        {"service folder not root's", [&](ChildServiceFolders& f) { f.Owner(f.service, someone); },
         false, "not owned by root"},
        {"service a link",
         [](ChildServiceFolders& f) {
             QFile::rename(f.service + "/nuvclient-tunneld", f.install + "/real");
             QFile::link(f.install + "/real", f.service + "/nuvclient-tunneld");
         },
         false, "symbolic link"},
        {"service missing",
         [](ChildServiceFolders& f) { QFile::remove(f.service + "/nuvclient-tunneld"); }, false,
         "missing"},
        {"service not executable",
         [](ChildServiceFolders& f) { f.Mode(f.service + "/nuvclient-tunneld", 0644); }, false,
         "not executable"},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChildServiceFolders f;
        c.change(f);
        const ChildServiceDecision d = DecideChildService(f.service, f.install, {});
        EXPECT_EQ(d.command.has_value(), c.child);
        if (!c.child) {
            EXPECT_TRUE(d.problem.contains(QLatin1String(c.problem))) << d.problem.toStdString();
            continue;
        }
        EXPECT_EQ(d.command->program, f.service + "/nuvclient-tunneld");
        EXPECT_EQ(d.command->arguments.mid(0, 6),
                  (QStringList{"--connection-fd", "3", "--config-folder", f.install, "--openvpn",
                               f.install + "/nuv_openvpn"}));
    }
}

TEST(ChildTunnelService, OverridesOfProgramsCountOnlyWhereTheyAreSafe) {
    if (::geteuid() != 0) GTEST_SKIP() << "the files must be root's";
    ChildServiceFolders f;
    f.Owner(f.userPppd, 4321);
    f.Mode(f.install + "/nuv_openvpn", 0777);
    QProcessEnvironment environment;
    environment.insert("NUV_PPTP", f.userPppd);  // someone else's program: ignored
    environment.insert("NUV_XL2TPD", f.pppd);    // root's, closed to others: taken
    const ChildServiceDecision d = DecideChildService(f.service, f.install, environment);
    ASSERT_TRUE(d.command);
    const QStringList& a = d.command->arguments;
    EXPECT_FALSE(a.contains(f.userPppd));
    EXPECT_TRUE(d.ignored.contains(f.userPppd));
    EXPECT_EQ(a.value(a.indexOf("--xl2tpd") + 1), f.pppd);
    // No word of the guard: the child refuses it, as it does by default.
    EXPECT_FALSE(a.contains("--guard-network"));
    environment.insert("NUV_GUARD_NETWORK", "yes");
    EXPECT_TRUE(DecideChildService(f.service, f.install, environment)
                    .command->arguments.join(' ')
                    .endsWith("--guard-network yes"));
    // An open OpenVPN program is not handed over: the service uses its own.
    EXPECT_FALSE(a.contains("--openvpn"));
    EXPECT_TRUE(d.ignored.contains(f.install + "/nuv_openvpn"));
    // Paths that are no plain absolute paths never count.
    for (const char* path : {"bin/pppd", "/usr/sbin/../sbin/pppd", "/"})
        EXPECT_TRUE(UntrustedReason(QString::fromLatin1(path), PathKind::Program)) << path;
}

// strongSwan's socket gets the key from root: it counts only in a folder that no one else
// may write, and only as a socket of root's.
TEST(ChildTunnelService, TheIkeDaemonsSocketCountsOnlyWhereOnlyRootCouldHavePutIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "the files must be root's";
    ChildServiceFolders f;
    const QString closed = f.root.file("closed");
    const QString open = f.root.file("open");
    QDir().mkpath(closed);
    QDir().mkpath(open);
    f.Mode(closed, 0755);
    f.Mode(open, 0777);
    WriteBytes(closed + "/plain-file", "not a socket\n");
    QLocalServer othersDaemon;
    ASSERT_TRUE(othersDaemon.listen(closed + "/others.vici"));
    f.Owner(closed + "/others.vici", 4321);
    const struct {
        QString chosen;
        bool taken;
    } cases[] = {
        {closed + "/charon.vici", true},  // no daemon yet: the dial will say so
        {open + "/charon.vici", false},
        {closed + "/plain-file", false},
        {closed + "/others.vici", false},
        {"charon.vici", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        QProcessEnvironment environment;
        environment.insert("NUV_VICI_SOCKET", c.chosen);
        const ChildServiceDecision d = DecideChildService(f.service, f.install, environment);
        ASSERT_TRUE(d.command);
        const QStringList& a = d.command->arguments;
        EXPECT_EQ(a.value(a.indexOf("--vici-socket") + 1),
                  c.taken ? c.chosen : QStringLiteral("/run/charon.vici"));
        EXPECT_EQ(d.ignored.contains(c.chosen), !c.taken);
    }
}

TEST(ChildTunnelService, FilesOfAnotherUserAreNeverSafe) {
    // Runs without root too: then no file of the test is root's.
    ChildServiceFolders f;
    if (::geteuid() == 0) f.Owner(f.service + "/nuvclient-tunneld", 4321);
    const ChildServiceDecision d = DecideChildService(f.service, f.install, {});
    EXPECT_FALSE(d.command);
    EXPECT_TRUE(d.problem.contains("not owned by root")) << d.problem.toStdString();
}

TEST(ChildTunnelService, TheChildServesTheClientOnDescriptor3AndEndsWithIt) {
    // A stand-in for the service program: answers every request with Ok on descriptor 3 and
    // ends when the connection closes.
    const QString script = QStringLiteral(
        "import os, struct, sys\n"
        "def read(n):\n"
        "    b = b''\n"
        "    while len(b) < n:\n"
        "        c = os.read(3, n - len(b))\n"
        "        if not c: sys.exit(0)\n"
        "        b += c\n"
        "    return b\n"
        "while True:\n"
        "    (n,) = struct.unpack('>I', read(4))\n"
        "    body = read(n)\n"
        "    answer = bytes([1, 0x80, body[1]]) + struct.pack('>IH', 0, 2) + b'ok'\n"
        "    os.write(3, struct.pack('>I', len(answer)) + answer)\n");
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python)) GTEST_SKIP() << "no python3";
    TempFolder home;
    TunnelServiceSettings s;
    s.socketPath = home.file(QStringLiteral("no-service.sock"));
    s.child = ChildServiceCommand{python, {QStringLiteral("-c"), script}};
    qint64 pid = 0;
    {
        TunnelServiceChannel channel(s);
        const ServiceReply reply = channel.Ask(tunnelproto::Status{});
        ASSERT_TRUE(reply.Accepted());
        EXPECT_EQ(reply.answer.text, QStringLiteral("ok"));
        pid = channel.ChildProcessId();
        EXPECT_GT(pid, 0);
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)) &&
                 !ReadBytes(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z "));
}

}  // namespace
}  // namespace nuv::test
