/*
 * Starts the main window on a temporary install folder and checks what start-up leaves behind:
 * settings and log files, the tunnel object, the hot key, autostart entries and the login window.
 * A test first writes the INI or desktop files it needs, since Start() reads them, then compares
 * files, prompts and the order of the trace. The last test checks the quoting of autostart command
 * lines on its own.
 */
#include <QFile>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "platform/TextCodec.h"
#include "storage/DailyLog.h"

namespace nuv::test {
namespace {

using StartUp = ClientFixture;

TEST_F(StartUp, FreshInstallCreatesSettingsLogsTheStartAndShowsTheLoginWindow) {
    CTarvoClientDlg& c = Start();

    EXPECT_EQ(TodaysLog(), WideToAnsi("[2026-12-15 09:30:00]\t프로그램 시작\r\n"));
    EXPECT_TRUE(QFile::exists(InstallFile("NUVClientSetup.ini")));
    EXPECT_EQ(c.SettingsPath, InstallFile("NUVClientSetup.ini"));
    EXPECT_EQ(c.account.VaultPath, InstallFile("Encrypt.dat"));
    EXPECT_EQ(c.Protocol, 1);
    EXPECT_EQ(c.AutoChangeSec, 300);
    EXPECT_FALSE(c.ComputerName.isEmpty());
    // The whole trace is compared, so an extra step or a changed order fails here too. The 1 after
    // tunnel.stop is the default protocol.
    EXPECT_EQ(trace, (Trace{"tray.add 202 누브존 서비스에 연결되어 있지 않습니다.",
                            "tunnel.stop 1", "hotkey.unregister 49153", "pump 1000", "login.run"}));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(StartUp, LegacyCheckedListMovesIntoTheCheckedFileOnce) {
    WriteBytes(InstallFile("NUVClientSetup.ini"),
               "[Entry]\r\nCheckedIP=1.1.1.1,2.2.2.2,1.1.1.1\r\n");
    CTarvoClientDlg& c = Start();

    EXPECT_EQ(c.ips.CheckedIPs, (QStringList{"1.1.1.1", "2.2.2.2"}));
    EXPECT_EQ(ReadBytes(InstallFile("CheckedIP")), FromHex("0101010102020202"));
    // The key stays but its value is emptied, so the next start finds nothing to move.
    EXPECT_EQ(ReadBytes(InstallFile("NUVClientSetup.ini")), QByteArray("[Entry]\r\nCheckedIP=\r\n"));
    EXPECT_TRUE(c.CheckedIP.isEmpty());
}

struct ProtocolCase {
    int protocol;
    const char* tunnelStop;  // nullptr: no tunnel object
    const char* wait;        // nullptr: no wait before the login window
};

// Lets GoogleTest name a failing case by its protocol instead of dumping the bytes of the struct.
void PrintTo(const ProtocolCase& c, std::ostream* os) { *os << "IsPPTP=" << c.protocol; }

class StartUpByProtocol : public ClientFixture, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(StartUpByProtocol, CreatesTheTunnelAndWaitsBeforeTheLoginWindow) {
    const auto& p = GetParam();
    WriteBytes(InstallFile("NUVClientSetup.ini"), QStringLiteral("[Entry]\r\nIsPPTP=%1\r\n")
                                                      .arg(p.protocol).toLatin1());
    CTarvoClientDlg& c = Start();
    EXPECT_EQ(c.link.Tunnel != nullptr, p.tunnelStop != nullptr);
    EXPECT_EQ(trace.contains(p.tunnelStop ? p.tunnelStop : "tunnel.stop"), p.tunnelStop != nullptr);
    // The wait has to be the entry right before login.run, so its position is looked up first; the
    // assertion keeps a missing entry from giving a bad index.
    const qsizetype login = trace.indexOf("login.run");
    ASSERT_GE(login, 0);
    if (p.wait) {
        EXPECT_EQ(trace[login - 1], QString::fromLatin1(p.wait));
    } else {
        EXPECT_FALSE(trace[login - 1].startsWith("pump"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StartUpByProtocol,
                         ::testing::Values(ProtocolCase{1, "tunnel.stop 1", "pump 1000"},
                                           ProtocolCase{2, "tunnel.stop 2", "pump 3000"},
                                           ProtocolCase{3, "tunnel.stop 3", "pump 3000"},
                                           ProtocolCase{7, nullptr, nullptr}));

TEST_F(StartUp, RegistersTheHotKeyWithAltAndTheStoredKey) {
    WriteBytes(InstallFile("NUVClientSetup.ini"), "[Option]\r\nUseHotKey=1\r\nHotKey=81\r\n");
    Start();
    EXPECT_TRUE(trace.contains("hotkey.register 49153 81"));
    // The old registration has to go first, or it would remove the new one.
    EXPECT_LT(trace.indexOf("hotkey.unregister 49153"), trace.indexOf("hotkey.register 49153 81"));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(StartUp, HotKeyFailureIsReportedAndStartUpGoesOn) {
    WriteBytes(InstallFile("NUVClientSetup.ini"), "[Option]\r\nUseHotKey=1\r\n");
    // Has to be set before Start(), which does the registration.
    hotKeys.registerSucceeds = false;
    Start();
    EXPECT_EQ(prompt.texts(), QStringList{"핫키 등록 실패!"});
    EXPECT_EQ(trace.last(), "login.run");
}

TEST_F(StartUp, WithoutUseHotKeyAnEarlierRegistrationIsOnlyRemoved) {
    Start();
    EXPECT_TRUE(trace.contains("hotkey.unregister 49153"));
    // filter() matches parts of entries, so a registration with whatever key would be found, while
    // hotkey.unregister does not contain this text.
    EXPECT_FALSE(trace.filter("hotkey.register").size());
}

TEST_F(StartUp, BootStartTurnsTheOldStartEntryIntoTheLogonEntryOnce) {
    WriteBytes(InstallFile("NUVClientSetup.ini"), "[Option]\r\nBootStart=1\r\n");
    QDir().mkpath(config.file("autostart"));
    WriteBytes(AutostartFile("NuvClient.desktop"), "[Desktop Entry]\nExec=/old/NuvClient\n");

    // The word boot is recognised between other arguments. The conversion also needs BootStart=1
    // and an existing old entry, both prepared above.
    Start(QStringLiteral("x boot y"));
    EXPECT_FALSE(QFile::exists(AutostartFile("NuvClient.desktop")));
    const QString entry = QString::fromUtf8(ReadBytes(AutostartFile("Nuv_Logon_Start.desktop")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=%1/NuvClient boot\n").arg(home.path()))) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nComment=누브존 윈도우 로그온 시작\n"));
    EXPECT_TRUE(entry.contains("\nX-Nuv-Author=Nuv\n"));
    EXPECT_TRUE(entry.contains("\nX-Nuv-Registered=2026-12-15T09:30:00\n"));

    // The next start finds no old entry and leaves the logon entry alone.
    QFile::remove(AutostartFile("Nuv_Logon_Start.desktop"));
    client.reset();
    Start(QStringLiteral("boot"));
    EXPECT_FALSE(QFile::exists(AutostartFile("Nuv_Logon_Start.desktop")));
}

TEST_F(StartUp, WithoutBootStartTheOldStartEntryIsLeftAlone) {
    QDir().mkpath(config.file("autostart"));
    WriteBytes(AutostartFile("NuvClient.desktop"), "[Desktop Entry]\n");
    // Even with the boot argument nothing is converted, because BootStart is not set.
    Start(QStringLiteral("boot"));
    EXPECT_TRUE(QFile::exists(AutostartFile("NuvClient.desktop")));
    EXPECT_FALSE(QFile::exists(AutostartFile("Nuv_Logon_Start.desktop")));
}

// Plain words stay as they are; a space, a shell character or a percent sign puts the argument in
// quotes. A dollar sign or backtick gets two backslashes in the file: one escapes it inside the
// quotes, and that one is doubled because desktop entry values have an escape level of their own.
// The percent sign is doubled since a single one starts a field code, so /x/100% becomes
// "/x/100%%".
TEST(AutostartExec, QuotesArgumentsThatAShellOrTheLauncherWouldSplit) {
    struct Case {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"/opt/nuv/NuvClient", "/opt/nuv/NuvClient"},
        {"boot", "boot"},
        {"/home/a b/NuvClient", "\"/home/a b/NuvClient\""},
        {"/x/$HOME/`id`", "\"/x/\\\\$HOME/\\\\`id\\\\`\""},
        {"/x/100%", "\"/x/100%%\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutostartEntries::QuoteExecArgument(c.argument), QString(c.quoted)) << c.argument;
}

}  // namespace
}  // namespace nuv::test
