// The TUN device through the real device tool (devcon), pointed by NUV_TUN_DEVICE at a path in
// a test folder, so the system's own /dev/net/tun is never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "tunnel/DevconTap.h"
#include "tunnel/TapFileDownload.h"
#include "update/PublisherSignature.h"
#include "webapi/CurlFileDownloader.h"
#include "webapi/CurlFormPoster.h"

namespace nuv {
namespace {

using test::ReadBytes;
using test::ScopedEnvironment;
using test::TempFolder;
using test::WriteBytes;

// The download window, scripted: records the request and answers an outcome, optionally
// leaving the driver description behind as a real download would.
class ScriptedDownloads final : public TapDownloadWindow {
public:
    explicit ScriptedDownloads(QString infPath) : infPath_(std::move(infPath)) {}
    // Every call is recorded, failed ones included, so tests can count attempts. The description
    // is written only for a positive outcome with writeInf set, which lets a test claim success
    // without the file.
    int RunDownload(const QString& url, const QString& body) override {
        requests << url + u' ' + body;
        if (outcome > 0 && writeInf) WriteBytes(infPath_, "[Version]\r\n");
        return outcome;
    }
    int outcome = 1;
    bool writeInf = true;
    QStringList requests;

private:
    QString infPath_;
};

// The download window without a window: the real download, run on the calling thread.
class HeadlessDownloads final : public TapDownloadWindow, private TapDownloadView {
public:
    // Keeps references to the poster and the downloader, so both must outlive this object; the
    // folder is its own copy.
    HeadlessDownloads(FormPoster& web, FileDownloader& downloader, QString folder)
        : web_(web), downloader_(downloader), folder_(std::move(folder)) {}
    // Each run gets a fresh TapFileDownload with this object as its view. The outcome is read
    // straight after DownloadFileList returns, which is why the completion callback below can be
    // empty.
    int RunDownload(const QString& url, const QString& body) override {
        TapFileDownload download(web_, downloader_, publisher_, folder_);
        download.DownloadFileList(url, body, *this);
        return download.Outcome();
    }

private:
    void SetText(int, const QString&) override {}
    void SetPosition(int, int) override {}
    // An error text during the real download fails the test even if the outcome looks good.
    void ShowError(const QString& text) override { ADD_FAILURE() << text.toStdString(); }
    void PostDownloadCompleted(int) override {}

    FormPoster& web_;
    FileDownloader& downloader_;
    PublisherSignature publisher_;
    QString folder_;
};

class TapDevconTest : public ::testing::Test {
protected:
    TapDevconTest() {
        // Both tool names link to the same binary, so a test can remove one of them to find out
        // which name is used.
        for (const char* name : {"devcon", "devcon64"})
            QFile::link(QStringLiteral(NUV_DEVCON_BINARY), home.file(name));
    }

    // The host only ends up in the recorded URL when the downloads are scripted. A null window is
    // allowed and stands for having no way to download.
    DevconTap Tap(TapDownloadWindow* window, bool is64Bit = true) {
        return DevconTap({.installFolder = home.path(),
                          .webHost = QStringLiteral("127.0.0.1:1"),
                          .is64Bit = is64Bit,
                          .downloads = window});
    }
    // A stand-in tool: a shell script that prints `output` (on standard error with `toStderr`).
    void ScriptTool(const char* name, const QString& script) {
        // The name is a link to the real tool, and writing through it would overwrite that binary,
        // so the link goes first.
        QFile::remove(home.file(name));
        WriteBytes(home.file(name), ("#!/bin/sh\n" + script + "\n").toUtf8());
        QFile::setPermissions(home.file(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // True only for a character device numbered 10, 200, the Linux TUN device. The mask drops the
    // file type from the mode: 020666 becomes 0666. On a missing path or another kind of file,
    // mode is left untouched.
    static bool IsTunNode(const QString& path, mode_t* mode = nullptr) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
            return false;
        if (mode) *mode = st.st_mode & 07777;
        return major(st.st_rdev) == 10 && minor(st.st_rdev) == 200;
    }

    TempFolder home;
    TempFolder devices;
    // The net folder does not exist at first. Tests that place a node themselves must create it
    // before they call mknod.
    QString device = devices.file("net/tun");
    // Set from device, so it must stay declared after it. The tool reads its device path from this
    // variable.
    ScopedEnvironment tunDevice{"NUV_TUN_DEVICE", QFile::encodeName(device)};
    ScriptedDownloads downloads{home.file("OemWin2k.inf")};
};

TEST_F(TapDevconTest, FindCountsOnlyACharacterDeviceThatOpens) {
    DevconTap tap = Tap(&downloads);
    EXPECT_FALSE(tap.IsTapInstalled()) << "missing";

    ASSERT_TRUE(QDir().mkpath(devices.file("net")));
    WriteBytes(device, "not a device");
    EXPECT_FALSE(tap.IsTapInstalled()) << "a plain file";
    // mknod fails on a path that exists, so the plain file has to go first.
    QFile::remove(device);

    ASSERT_EQ(::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(10, 200)), 0)
        << "the tests run as root";
    EXPECT_TRUE(tap.IsTapInstalled()) << "present";
    EXPECT_TRUE(downloads.requests.isEmpty()) << "a check downloads nothing";

    // Without the tool nothing counts as installed.
    QFile::remove(home.file("devcon64"));
    // The device is still present and so is the devcon link, so a 64-bit setup does not fall back
    // to the other name.
    EXPECT_FALSE(tap.IsTapInstalled());
}

// The subscriber runs the tool, the tunnel service opens the device as root: a node this user
// may not open still counts, a node without its driver never does.
TEST_F(TapDevconTest, FindTrustsANodeOnlyRootMayOpenButNotOneWithoutADriver) {
    const QString setpriv =
        QStandardPaths::findExecutable("setpriv", {"/usr/bin", "/bin", "/usr/sbin", "/sbin"});
    if (::geteuid() != 0 || setpriv.isEmpty()) GTEST_SKIP() << "needs root and setpriv";
    // User 65534 must be able to walk down to the node, so the folder is also opened to others;
    // otherwise the path, not the node, would decide the result.
    ASSERT_TRUE(QDir().mkpath(devices.file("net")));
    ::chmod(QFile::encodeName(devices.path()).constData(), 0755);
    // Runs the tool directly as user and group 65534 with no extra groups, since DevconTap would
    // run it as the test's own user. Found means that the "no matching" text is absent from
    // standard output.
    const auto findAsNobody = [&] {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("NUV_TUN_DEVICE", device);
        tool.setProcessEnvironment(environment);
        tool.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups",
                             QStringLiteral(NUV_DEVCON_BINARY), "find", "tap0901"});
        EXPECT_TRUE(tool.waitForFinished(10000));
        return !tool.readAll().contains("No matching devices found.");
    };
    // The permissions point the opposite way to the expected result: 0600 shuts this user out yet
    // counts, while 0666 lets it in yet does not.
    const struct {
        const char* what;
        unsigned major;
        unsigned minor;
        mode_t mode;
        bool found;
    } nodes[] = {
        {"the TUN node, root's alone", 10, 200, 0600, true},
        {"a node without its driver, open to all", 240, 77, 0666, false},
    };
    for (const auto& n : nodes) {
        SCOPED_TRACE(n.what);
        QFile::remove(device);
        // The mode is set by chmod afterwards because mknod applies the umask: with 022, a
        // requested 0666 would become 0644.
        ASSERT_EQ(
            ::mknod(QFile::encodeName(device).constData(), S_IFCHR, makedev(n.major, n.minor)), 0);
        ::chmod(QFile::encodeName(device).constData(), n.mode);
        EXPECT_EQ(findAsNobody(), n.found);
    }
}

// Nothing here creates the net folder, so the install has to make it as well as the node.
TEST_F(TapDevconTest, InstallMakesAMissingDeviceUsableAfterTheDriverFilesArrived) {
    DevconTap tap = Tap(&downloads);
    ASSERT_FALSE(tap.IsTapInstalled());

    EXPECT_TRUE(tap.InstallTap());
    mode_t mode = 0;
    EXPECT_TRUE(IsTunNode(device, &mode));
    // Exactly 0666, so the node can be opened by users other than root. A failed check above would
    // leave mode at 0 and fail here too.
    EXPECT_EQ(mode, 0666u);
    EXPECT_TRUE(tap.IsTapInstalled());
    // One request in total: the checks before and after the install ask for nothing. It is
    // compared before UpdateTap, which makes a download request of its own.
    EXPECT_EQ(downloads.requests,
              QStringList({"https://127.0.0.1:1/service/vodo/vodo_cs_contents.php "
                           "content=tap_file_list&arch=x64"}));

    // Present already: the update succeeds and leaves the device as it is.
    EXPECT_TRUE(tap.UpdateTap());
    EXPECT_TRUE(IsTunNode(device));
}

TEST_F(TapDevconTest, FailedDownloadOrMissingDriverDescriptionInstallsNothing) {
    DevconTap tap = Tap(&downloads);
    downloads.outcome = -1;
    EXPECT_FALSE(tap.InstallTap());
    EXPECT_FALSE(tap.UpdateTap());
    EXPECT_FALSE(QFile::exists(device)) << "the tool never ran";
    // One request each from InstallTap and UpdateTap; neither goes on to the tool after a negative
    // outcome.
    EXPECT_EQ(downloads.requests.size(), 2);

    // The download said yes but no driver description came: the tool refuses.
    downloads.outcome = 1;
    // The failed attempts above wrote no description either, so the folder holds none left over
    // that could satisfy the tool.
    downloads.writeInf = false;
    EXPECT_FALSE(tap.InstallTap());
    EXPECT_FALSE(QFile::exists(device));

    DevconTap noWindow = Tap(nullptr);
    EXPECT_FALSE(noWindow.InstallTap());
}

TEST_F(TapDevconTest, ThirtyTwoBitMachineUsesDevconAndAsksForX86Files) {
    // With only devcon left, a successful install proves that the 32-bit setup runs that name.
    QFile::remove(home.file("devcon64"));
    DevconTap tap = Tap(&downloads, false);
    EXPECT_TRUE(tap.InstallTap());
    EXPECT_TRUE(IsTunNode(device));
    ASSERT_EQ(downloads.requests.size(), 1);
    EXPECT_TRUE(downloads.requests.front().endsWith(" content=tap_file_list&arch=x86"));
}

TEST_F(TapDevconTest, ToolTextsDecideWhateverTheExitStatusAndWhicheverStream) {
    struct Case {
        const char* script;
        bool installed;  // after "find"
        bool success;    // after "install" / "update"
    };
    // The find result is negative only when the exact "No matching devices found." appears, so
    // empty output counts as installed. Install and update need the exact success sentence. Case
    // matters both ways: "Successfully" is no success and "no matching" is no miss. Exit 2 with a
    // match still counts as installed, and exit 1 with the success sentence on standard error
    // still succeeds.
    const Case cases[] = {
        {"echo 'ROOT\\NET\\0000 : TAP'; echo 'No matching devices found.'; echo tail; exit 0",
         false, false},
        {"echo '1 matching device(s) found.'; exit 2", true, false},
        {"echo 'Drivers installed successfully.' >&2; exit 1", true, true},
        {"echo 'Drivers installed Successfully.'", true, false},
        {"echo 'no matching devices found.'", true, false},
        {"exit 0", true, false},
    };
    // The scripted download succeeds and writes the description each time, so the tool's text
    // alone decides the install and update results.
    DevconTap tap = Tap(&downloads);
    for (const Case& c : cases) {
        // The script ignores its arguments, so find, install and update all see the same output.
        ScriptTool("devcon64", QString::fromUtf8(c.script));
        EXPECT_EQ(tap.IsTapInstalled(), c.installed) << c.script;
        EXPECT_EQ(tap.InstallTap(), c.success) << c.script;
        EXPECT_EQ(tap.UpdateTap(), c.success) << c.script;
    }
}

TEST_F(TapDevconTest, StuckToolCountsAsNotRunAfterItsTimeLimit) {
    // The success text is printed before the hang, so a false result shows that output from a run
    // cut short is not used. With exec, sleep replaces the shell, so killing the tool ends the
    // sleep itself.
    ScriptTool("devcon64", QStringLiteral("echo 'Drivers installed successfully.'; exec sleep 30"));
    DevconTap tap({.installFolder = home.path(),
                   .webHost = {},
                   .is64Bit = true,
                   .downloads = &downloads,
                   .toolTimeoutMs = 200});
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(tap.IsTapInstalled());
    EXPECT_FALSE(tap.InstallTap());
    // A single full wait would take 30 seconds, while runs cut off at 200 ms stay far below this
    // bound even on a slow machine.
    EXPECT_LT(timer.elapsed(), 10000) << "the tool was killed, not waited for";
}

TEST_F(TapDevconTest, InstallThroughTheRealDownloadFromTheWebStandIn) {
    test::WebStandIn web;
    // Kept apart from the install folder, so a driver file found in home can only have come
    // through the download.
    TempFolder served;
    WriteBytes(served.file("inf"), "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
    WriteBytes(served.file("sys"), "driver image");
    web.Add({.path = "/files/OemWin2k.inf", .file = served.file("inf")});
    web.Add({.path = "/files/tap0901.sys", .file = served.file("sys")});
    // The reply to the list request is two https addresses joined by a comma, and each one is then
    // fetched as a file.
    web.Add(
        {.path = "/service/vodo/vodo_cs_contents.php",
         .body = QByteArray("content=tap_file_list&arch=x64"),
         .answer = (web.httpsUrl("/files/OemWin2k.inf") + u',' + web.httpsUrl("/files/tap0901.sys"))
                       .toUtf8()});
    test::ScriptedPrompt prompt;
    CurlFormPoster poster(web.host(), web.caFile(), prompt, StatusRule::BodyOf200Only);
    CurlFileDownloader downloader(web.caFile());
    // Declared after the poster and downloader it refers to and before the tap that uses it, so
    // each is destroyed before what it depends on.
    HeadlessDownloads real(poster, downloader, home.path());
    DevconTap tap(
        {.installFolder = home.path(), .webHost = web.host(), .is64Bit = true, .downloads = &real});

    ASSERT_FALSE(tap.IsTapInstalled());
    EXPECT_TRUE(tap.InstallTap());
    EXPECT_TRUE(tap.IsTapInstalled());
    EXPECT_TRUE(IsTunNode(device));
    // The served file is called sys, so the name in the install folder comes from the address,
    // while the content must match the served bytes.
    EXPECT_EQ(ReadBytes(home.file("tap0901.sys")), "driver image");
    EXPECT_TRUE(QFile::exists(home.file("OemWin2k.inf")));
    // The whole install, certificate checks included, went through without putting a question or
    // message to the user.
    EXPECT_TRUE(prompt.shown.empty());
}

}  // namespace
}  // namespace nuv
