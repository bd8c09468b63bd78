// The disk fills up while the client writes its files: a small tmpfs as the install folder.
// A write that does not fit leaves the old file whole; the program goes on and writes again
// once there is room.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "ClientFaultFixture.h"
#include "SmallTmpfs.h"
#include "platform/IniFile.h"
#include "platform/Ipv4Text.h"
#include "platform/TextCodec.h"
#include "storage/CCrypto.h"
#include "storage/CheckedIpFile.h"
#include "storage/DailyLog.h"
#include "storage/DynamicHistoryFile.h"
#include "storage/SavedLogin.h"
#include "support/world/StoredFiles.h"

namespace nuv::test {
namespace {

constexpr qint64 kDiskBytes = 1024 * 1024;

// Every line of a log text is a whole line: its stamp, a tab, text, CR LF.
::testing::AssertionResult WholeLogLines(const QByteArray& log) {
    static const QRegularExpression kLine(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\\t[^\\r\\n]*\\r$"));
    if (!log.isEmpty() && !log.endsWith("\r\n"))
        return ::testing::AssertionFailure() << "the last line is cut: " << log.right(60).data();
    const QList<QByteArray> lines = log.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (!kLine.match(AnsiToWide(lines[i])).hasMatch())
            return ::testing::AssertionFailure()
                   << "line " << i + 1 << " is torn: " << AnsiToWide(lines[i]).toStdString();
    return ::testing::AssertionSuccess();
}

class DiskFullStorage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    }
    QString File(const QString& name) const { return disk.path() + u'/' + name; }

    SmallTmpfs disk{256 * 1024};
    ScriptedPrompt prompt;
};

TEST_F(DiskFullStorage, VaultAndItsSettingsKeepTheOldLoginWhenTheDiskIsFull) {
    const IniFile settings(File("NUVClientSetup.ini"));
    CCrypto cipher(prompt);
    ASSERT_TRUE(cipher.SetKeyPhrase("KZQ"));
    NoPasswordKeyring noKeyring;
    const QString vaultFile = File("Encrypt.dat");
    const PasswordVault vault{vaultFile, cipher, noKeyring};
    ASSERT_EQ(SaveLogin(settings, vault, prompt, "old", "old password", true), 1);
    const QByteArray oldSettings = ReadBytes(File("NUVClientSetup.ini"));
    const QByteArray oldVault = ReadBytes(File("Encrypt.dat"));

    disk.Fill();
    SaveLogin(settings, vault, prompt, "new", "a new password", true);

    EXPECT_EQ(ReadBytes(File("NUVClientSetup.ini")), oldSettings);
    EXPECT_EQ(ReadBytes(File("Encrypt.dat")), oldVault);
    EXPECT_TRUE(VaultValid(ReadBytes(File("Encrypt.dat")), QStringLiteral("old password")));

    disk.Free();
    SaveLogin(settings, vault, prompt, "new", "a new password", true);
    EXPECT_TRUE(VaultValid(ReadBytes(File("Encrypt.dat")), QStringLiteral("a new password")));
    EXPECT_EQ(settings.ReadString("Entry", "ID"), "new");
}

TEST_F(DiskFullStorage, SettingsWriteThatRunsOutHalfWayKeepsTheOldFile) {
    // Three blocks of settings, one block of room: the new file stops after its first block.
    const IniFile settings(File("NUVClientSetup.ini"));
    ASSERT_TRUE(settings.WriteString("Entry", "DynamicProductList", QString(10000, u'x')));
    ASSERT_TRUE(settings.WriteString("Entry", "LastUsedIP", "203.0.113.10"));
    const QByteArray old = ReadBytes(File("NUVClientSetup.ini"));

    disk.Fill(4096);
    EXPECT_FALSE(settings.WriteString("Entry", "LastUsedIP", "203.0.113.11"));

    EXPECT_EQ(ReadBytes(File("NUVClientSetup.ini")), old);
    // Nothing left behind either.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"NUVClientSetup.ini", "filler"}));
}

TEST_F(DiskFullStorage, CheckedIpListKeepsTheOldOneWhenTheNewOneDoesNotFit) {
    const QStringList old{"203.0.113.10", "203.0.113.11", "203.0.113.12"};
    ASSERT_TRUE(SaveCheckedIPs(File("CheckedIP"), old));
    QStringList longer = old;
    for (quint32 i = 0; i < 2000; ++i)
        longer << Ipv4ToText(Ipv4FromText("10.0.0.0") + ((i & 255) << 24) + ((i >> 8) << 16));

    disk.Fill();
    EXPECT_FALSE(SaveCheckedIPs(File("CheckedIP"), longer));

    QStringList loaded;
    LoadCheckedIPs(File("CheckedIP"), loaded);
    EXPECT_EQ(loaded, old);
}

TEST_F(DiskFullStorage, HistoryKeepsWholeRecordsWhenTheDiskIsFull) {
    // A history that ends exactly at a block's end: a new record needs a new block.
    DynamicHistory history;
    for (quint32 i = 1; i <= 256; ++i)
        RecordDynamicUse(File("DynamicIPUse"), Ipv4FromText("10.0.0.0") + (i << 24), 1000, history);
    ASSERT_EQ(ReadBytes(File("DynamicIPUse")).size(), 4096);

    disk.Fill();
    RecordDynamicUse(File("DynamicIPUse"), Ipv4FromText("203.0.113.99"), 2000, history);
    // An address already recorded is rewritten in its place, which needs no room.
    RecordDynamicUse(File("DynamicIPUse"), Ipv4FromText("10.0.0.1"), 3000, history);

    const QByteArray bytes = ReadBytes(File("DynamicIPUse"));
    EXPECT_TRUE(HistoryValid(bytes));
    const DynamicHistory loaded = LoadDynamicHistory(File("DynamicIPUse"));
    EXPECT_EQ(loaded.size(), 256);
    EXPECT_EQ(loaded.value("10.0.0.1"), 3000);
}

TEST_F(DiskFullStorage, LogKeepsWholeLinesWhenTheDiskFillsMidLine) {
    FakeClock clock;
    DailyLog log(disk.path(), "NuvClient", clock, prompt);
    // Today's log ends 6 bytes short of its block.
    const QString path = log.TodayLogPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QByteArray earlier;
    const QByteArray stamp = "[2026-12-15 09:00:00]\t";
    while (earlier.size() + 100 <= 4000) earlier += stamp + QByteArray(76, 'a') + "\r\n";
    earlier += stamp + QByteArray(4090 - earlier.size() - stamp.size() - 2, 'b') + "\r\n";
    ASSERT_EQ(earlier.size(), 4090);
    WriteBytes(path, earlier);

    disk.Fill();
    log.WriteLog(QStringLiteral("203.0.113.10로 IP변경 완료"));
    EXPECT_EQ(prompt.texts(), QStringList{"Cannot Open Log!!"});
    EXPECT_TRUE(WholeLogLines(ReadBytes(path)));

    disk.Free();
    log.WriteLog(QStringLiteral("203.0.113.11로 IP변경 완료"));
    const QByteArray after = ReadBytes(path);
    EXPECT_TRUE(WholeLogLines(after));
    EXPECT_TRUE(AnsiToWide(after).endsWith(QStringLiteral("203.0.113.11로 IP변경 완료\r\n")));
}

// The real client on a full disk: the switch goes through, the settings and the vault stay as
// they were, the log loses lines but keeps whole ones; with room again, it writes again.
class TmpfsInstallFolder {
protected:
    SmallTmpfs disk{kDiskBytes};
};

class DiskFullClient : protected TmpfsInstallFolder, public ClientFaultFixture {
protected:
    DiskFullClient() : ClientFaultFixture(disk.path()) {}
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
        ClientFaultFixture::SetUp();
    }
};

TEST_F(DiskFullClient, SwitchOnAFullDiskKeepsTheFilesAndTheClientWritesAgainWithRoom) {
    StartLoggedIn();
    const StoredFiles before = StoredFiles::Take(world.installFolder());
    const QJsonObject second{{"type", 12}, {"address", ClientWorld::kSecondAddress}};

    disk.Fill();
    // Each confirmed switch writes the settings and a log line; more lines than the log's
    // last block holds.
    session.Play(1, {SessionStandIn::Flood({second}, 300)});
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return world.Stderr().contains(QStringLiteral("Cannot Open Log!!")); }, 30000))
        << world.Story();
    ProcessEventsUntil([] { return false; }, 1000);  // the rest of the flood

    EXPECT_TRUE(world.Running()) << world.Story();
    const StoredFiles full = StoredFiles::Take(world.installFolder());
    EXPECT_EQ(full.settings, before.settings);
    EXPECT_EQ(full.vault, before.vault);
    EXPECT_TRUE(WholeLogLines(WideToAnsi(world.Log())));

    disk.Free();
    const int switches = world.Log().count(ClientWorld::kSecondAddress + "로 IP변경 완료");
    session.Play(1, {SessionStandIn::Send(second)});
    ASSERT_TRUE(world.WaitForLog(ClientWorld::kSecondAddress + "로 IP변경 완료", switches + 1))
        << world.Story();
    const StoredFiles after = StoredFiles::Take(world.installFolder());
    ASSERT_TRUE(after.settings);
    EXPECT_TRUE(SettingsValid(*after.settings));
    EXPECT_EQ(SettingsValue(*after.settings, "LastUsedIP"), ClientWorld::kSecondAddress);
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
    EXPECT_TRUE(WholeLogLines(WideToAnsi(world.Log())));
    EXPECT_TRUE(UnchangedOrValid(before, StoredFiles::Take(world.installFolder())));
}

}  // namespace
}  // namespace nuv::test
