// What a PPTP or L2TP dial needs when the client does not run as root, and how the layer
// tells what is missing. The capability cases need root (setcap) and skip otherwise.
#include <gtest/gtest.h>
#include <linux/capability.h>

#include <QDir>

#include "PppRights.h"
#include "tunnel/PppdRights.h"

namespace nuv::test {
namespace {

using Kind = RasMissingRight::Kind;

// The checks for a plain file and a missing one come before the skip, so they run for any user,
// and the skip covers only what needs setcap. A file that cannot be read counts as carrying
// nothing; it is not an error of its own.
TEST(RasRights, FileCapabilitiesAreReadFromTheFile) {
    TempFolder folder;
    const QString file = folder.file("program");
    WriteBytes(file, "x");
    EXPECT_FALSE(FileCarriesCapability(file, CAP_NET_RAW));
    EXPECT_FALSE(FileCarriesCapability(folder.file("missing"), CAP_NET_RAW));
    if (!GiveCapabilities(file, "cap_net_raw+ep")) GTEST_SKIP() << "setcap needs root";

    struct Case {
        const char* given;
        int asked;
        bool carried;
    };
    // Capability sets are kept in 32-bit words. CAP_NET_RAW is 13 and lies in the first;
    // CAP_AUDIT_READ is 37 and lies in the second, as bit 37 - 32 = 5. A reader that looked at the
    // first word alone would pass the other rows and fail the last.
    const Case cases[] = {
        {"cap_net_raw+ep", CAP_NET_RAW, true},
        {"cap_net_raw+ep", CAP_NET_ADMIN, false},
        {"cap_net_raw+p", CAP_NET_RAW, false},  // not effective: pptp would not use it
        {"cap_net_admin,cap_net_raw+ep", CAP_NET_ADMIN, true},
        {"cap_sys_admin,cap_net_raw+ep", CAP_SYS_ADMIN, true},
        {"cap_audit_read+ep", CAP_AUDIT_READ, true},  // the second word of the set
    };
    for (const Case& c : cases) {
        // An assertion, because a failed setcap would leave the previous row's set on the file and
        // the check below would judge that one.
        ASSERT_TRUE(GiveCapabilities(file, c.given)) << c.given;
        EXPECT_EQ(FileCarriesCapability(file, c.asked), c.carried) << c.given << " " << c.asked;
    }
    // Through a link, as each user's install folder reaches the package's copy.
    ASSERT_TRUE(QFile::link(file, folder.file("link")));
    // The table's last row left only cap_audit_read on the file, so the capability asked for
    // through the link has to be given again.
    ASSERT_TRUE(GiveCapabilities(file, "cap_net_raw+ep"));
    EXPECT_TRUE(FileCarriesCapability(folder.file("link"), CAP_NET_RAW));
}

// Each missing piece gives its own kind and names the file to mend; missing programs are not
// rights (their start fails as it would for root).
TEST(RasRights, APptpDialChecksEachRightInTurn) {
    TempFolder folder;
    UnprivilegedSetup setup(folder);
    if (!setup.ready) GTEST_SKIP() << "setcap needs root";
    // The complete setup passes, and each row below starts from a copy of it with one thing
    // changed, so the change alone explains the result.
    const PppdPrograms ready = setup.programs;
    EXPECT_EQ(CheckPptpRights(ready), RasMissingRight{});

    struct Case {
        const char* what;
        std::function<void(PppdPrograms&)> change;
        RasMissingRight expected;
    };
    // Runnable but without a capability: it gets past the check for execution and fails only at
    // the one for the capability.
    const QString plain = folder.file("plain_pptp");
    WriteBytes(plain, "#!/bin/sh\n");
    QFile::setPermissions(plain, QFile::ReadOwner | QFile::ExeOwner);
    // This file gets no execute bit. Linux refuses to run such a file even for root, which matters
    // because the part after the skip usually runs as root.
    const QString notRunnable = folder.file("pppd-not-for-us");
    WriteBytes(notRunnable, "");
    // PppdGroup serves both pppd and the pptp copy, so only the path in the result tells which of
    // the two cannot be run.
    const Case cases[] = {
        {"pppd not installed", [](PppdPrograms& p) { p.pppd = "/nonexistent/pppd"; }, {}},
        {"pppd not ours to run",
         [&](PppdPrograms& p) { p.pppd = notRunnable; },
         {Kind::PppdGroup, notRunnable}},
        {"no peers file",
         [&](PppdPrograms& p) { p.peersFile = folder.file("none"); },
         {Kind::PeersFile, folder.file("none")}},
        {"no pptp copy",
         [&](PppdPrograms& p) { p.pptp = folder.file("nuv_none"); },
         {Kind::PptpProgram, folder.file("nuv_none")}},
        {"copy not ours to run",
         [&](PppdPrograms& p) { p.pptp = notRunnable; },
         {Kind::PppdGroup, notRunnable}},
        {"copy without the capability",
         [&](PppdPrograms& p) { p.pptp = plain; },
         {Kind::PptpCapability, plain}},
        {"no socket folder",
         [&](PppdPrograms& p) { p.pptpSocketFolder = folder.file("gone"); },
         {Kind::PptpFolder, folder.file("gone")}},
    };
    for (const Case& c : cases) {
        PppdPrograms programs = ready;
        c.change(programs);
        EXPECT_EQ(CheckPptpRights(programs), c.expected) << c.what;
    }
}

// There is no skip here: L2TP does not use the pptp copy, so these checks hold even where setcap
// failed.
TEST(RasRights, L2tpWithoutRootRefusesIpsecOnly) {
    TempFolder folder;
    UnprivilegedSetup setup(folder);
    EXPECT_EQ(CheckL2tpRights(setup.programs, false), RasMissingRight{});
    EXPECT_EQ(CheckL2tpRights(setup.programs, true),
              (RasMissingRight{Kind::IpsecNeedsRoot, setup.programs.viciSocket}));
    // Now two things are missing, the peers file and root for IPsec; the peers file is the one
    // reported.
    setup.programs.peersFile = folder.file("none");
    EXPECT_EQ(CheckL2tpRights(setup.programs, true).kind, Kind::PeersFile);
}

TEST(RasRights, OutputLinesThatTellOfAMissingRight) {
    PppdPrograms p;
    p.privileged = false;
    p.pptp = "/nonexistent/nuv_pptp";
    // The file in the result comes from the programs passed in, not from the line. The first line
    // names pppd, yet the result names the peers file, because pppd takes privileged options such
    // as noauth from there when a plain user calls it. The last two rows keep a wrong password and
    // an ordinary progress line from being taken for a missing right.
    const std::pair<const char*, RasMissingRight> cases[] = {
        {"/usr/sbin/pppd: using the noauth option requires root privilege",
         {Kind::PeersFile, p.peersFile}},
        {"/usr/sbin/pppd: must be root to run /usr/sbin/pppd, since it is not setuid-root",
         {Kind::PppdGroup, p.pppd}},
        {"anon fatal[main:pptp.c:360]: Cannot bind GRE socket, aborting.",
         {Kind::PptpCapability, p.pptp}},
        {"anon fatal[open_unixsock:pptp_callmgr.c:380]: Could not make path to "
         "/var/run/pptp/255.255.255.255:192.0.2.1: Permission denied",
         {Kind::PptpFolder, p.pptpSocketFolder}},
        {"MS-CHAP authentication failed: E=691 Authentication failure", {}},
        {"Connect: ppp0 <--> /dev/pts/3", {}},
    };
    for (const auto& [line, right] : cases)
        EXPECT_EQ(MissingRightInLine(QString::fromUtf8(line), p), right) << line;
}

// Without root the call's private folder is the user's own runtime folder, not root's /run,
// and pptp is the install folder's link to the package's copy.
TEST(RasRights, DefaultsFollowTheClientsRights) {
    TempFolder runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScopedEnvironment xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // A value set in the shell that runs the tests would replace the defaults checked below.
    for (const char* name : {"NUV_PPPD", "NUV_PPTP", "NUV_XL2TPD", "NUV_VICI_SOCKET", "NUV_RAS_RUNTIME"})
        qunsetenv(name);

    const PppdPrograms root = PppdPrograms::FromEnvironment("/home/kim/nuv", true);
    EXPECT_TRUE(root.privileged);
    EXPECT_EQ(root.pptp, "/usr/sbin/pptp");
    EXPECT_EQ(root.runtimeFolder, "/run/nuvclient");

    const PppdPrograms user = PppdPrograms::FromEnvironment("/home/kim/nuv", false);
    EXPECT_FALSE(user.privileged);
    EXPECT_EQ(user.pptp, "/home/kim/nuv/nuv_pptp");
    EXPECT_EQ(user.runtimeFolder, runtime.path() + "/nuvclient");
    EXPECT_EQ(user.pppd, "/usr/sbin/pppd");
    EXPECT_EQ(user.peersFile, "/etc/ppp/peers/nuvclient");

    // The variables win over both defaults and are taken as they stand: XDG_RUNTIME_DIR gets
    // /nuvclient appended, NUV_RAS_RUNTIME does not.
    ScopedEnvironment moved("NUV_RAS_RUNTIME", "/tmp/elsewhere");
    ScopedEnvironment pptp("NUV_PPTP", "/opt/pptp");
    const PppdPrograms overridden = PppdPrograms::FromEnvironment("/home/kim/nuv", false);
    EXPECT_EQ(overridden.runtimeFolder, "/tmp/elsewhere");
    EXPECT_EQ(overridden.pptp, "/opt/pptp");
}

}  // namespace
}  // namespace nuv::test
