/*
 * Pins down the settings file: the exact bytes written when none exists, the values Load puts into
 * a SettingsMirror for missing, odd or out-of-range entries, and the map built from the product
 * list. Each file test has its own temporary folder, where it plants bytes or writes single
 * settings before loading them. Creation defaults and load defaults are separate sets with some
 * different values, and the tests keep them apart.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "storage/Settings.h"
#include "support/TestSupport.h"

namespace nuv {
namespace {

// Compared byte for byte, so the order of sections and keys, the CRLF line ends and the empty
// values all count.
const QByteArray kCreationDefaults =
    "[Option]\r\n"
    "RedialSeconds=30\r\n"
    "RedialOnLinkFailure=1\r\n"
    "BootStart=0\r\n"
    "UseHotKey=0\r\n"
    "HotKey=80\r\n"
    "[Entry]\r\n"
    "ServiceType=1\r\n"
    "IsPPTP=1\r\n"
    "PharamSave=0\r\n"
    "ID=\r\n"
    "SERVER=\r\n"
    "LastUsedIP=\r\n"
    "CheckedIP=\r\n"
    "IsAutoChange=0\r\n"
    "AutoChangeSec=300\r\n";

TEST(SettingsFile, NewFileHoldsExactlyTheCreationDefaultsAndLoadsThem) {
    test::TempFolder dir;
    SettingsFile settings(dir.file("NUVClientSetup.ini"));
    settings.WriteCreationDefaultsIfMissing();
    EXPECT_EQ(test::ReadBytes(settings.path()), kCreationDefaults);

    SettingsMirror m;
    settings.Load(m);
    // The created file has no RedialCount line, so this 0 is not read from it.
    EXPECT_EQ(m.RedialCount, 0);
    EXPECT_EQ(m.RedialSeconds, 30);
    EXPECT_EQ(m.RedialOnLinkFailure, 1);
    EXPECT_EQ(m.BootStart, 0);
    EXPECT_FALSE(m.UseHotKey);
    EXPECT_EQ(m.HotKey, 80);
    EXPECT_EQ(m.ServiceType, 1);
    // Protocol is stored under the key IsPPTP; the test with IsPPTP=3 below shows that it holds
    // more than a yes or no.
    EXPECT_EQ(m.Protocol, 1);
    EXPECT_EQ(m.PharamSave, 0);
    EXPECT_FALSE(m.IsAutoChange);
    EXPECT_EQ(m.AutoChangeSec, 300);
    EXPECT_TRUE(m.DynamicProductCodes.isEmpty());
}

TEST(SettingsFile, ExistingFileIsLeftAlone) {
    test::TempFolder dir;
    SettingsFile settings(dir.file("NUVClientSetup.ini"));
    test::WriteBytes(settings.path(), "[Entry]\r\nIsPPTP=3\r\n");
    settings.WriteCreationDefaultsIfMissing();
    // What counts is that the file exists, not that it is complete: the absent keys are not filled
    // in.
    EXPECT_EQ(test::ReadBytes(settings.path()), QByteArray("[Entry]\r\nIsPPTP=3\r\n"));
}

TEST(SettingsFile, MissingKeysLoadTheirLoadDefaults) {
    test::TempFolder dir;
    SettingsFile settings(dir.file("NUVClientSetup.ini"));
    test::WriteBytes(settings.path(),
                     "[Option]\r\nUseHotKey=-1\r\nHotKey=P\r\n[Entry]\r\nIsAutoChange=2\r\nIsPPTP=3\r\n");
    SettingsMirror m;
    settings.Load(m);
    EXPECT_EQ(m.AutoChangeSec, 500);  // a new file says 300, a file without the key 500
    EXPECT_EQ(m.ServiceType, 1);
    // Another pair that differs: 30 is written on creation, but a file without the key loads 0.
    EXPECT_EQ(m.RedialSeconds, 0);
    EXPECT_FALSE(m.UseHotKey);  // only values above 0 switch the hot key on
    EXPECT_EQ(m.HotKey, 0);     // letters read as 0
    EXPECT_TRUE(m.IsAutoChange);
    EXPECT_EQ(m.Protocol, 3);
}

TEST(SettingsFile, MissingInstallFolderLeavesNoFileAndLoadDefaults) {
    test::TempFolder dir;
    SettingsFile settings(dir.file("absent/NUVClientSetup.ini"));
    settings.WriteCreationDefaultsIfMissing();
    SettingsMirror m;
    settings.Load(m);
    EXPECT_FALSE(QFile::exists(settings.path()));
    EXPECT_EQ(m.AutoChangeSec, 500);
    // With no file HotKey falls back to 80, while the stored letter "P" above gives 0: the default
    // replaces a missing key, not a bad value.
    EXPECT_EQ(m.HotKey, 80);
}

// The automatic change runs a timer of AutoChangeSec × 1000 ms: at or below 0 it would fire on
// every turn of the event loop, past 2147483 s the milliseconds would overflow.
TEST(SettingsFile, AutoChangeSecIsClampedToTheTimersRange) {
    // The upper limit follows from a 32-bit int: 2147483 × 1000 = 2147483000 still fits under
    // 2147483647, and 2147484 × 1000 does not. Text such as "abc" reads as 0 and is then raised to
    // 1 like a stored "0".
    const struct {
        const char* stored;
        int loaded;
    } cases[] = {
        {"300", 300},
        {"1", 1},
        {"0", 1},
        {"-60", 1},
        {"abc", 1},
        {"2147483", 2147483},
        {"2147484", 2147483},
        {"4294967295", 1},  // wraps to -1, as the profile functions do
        {"99999999", 2147483},
    };
    test::TempFolder dir;
    SettingsFile settings(dir.file("NUVClientSetup.ini"));
    for (const auto& c : cases) {
        settings.WriteSetting("Entry", "AutoChangeSec", QString::fromLatin1(c.stored));
        // A new mirror for each case, so a value left from the previous one cannot hide a failed
        // load.
        SettingsMirror m;
        settings.Load(m);
        EXPECT_EQ(m.AutoChangeSec, c.loaded) << c.stored;
    }
}

TEST(SettingsFile, TextsAreReadUpTo8191Characters) {
    test::TempFolder dir;
    SettingsFile settings(dir.file("NUVClientSetup.ini"));
    settings.WriteSetting("Entry", "DynamicProductList", QString(9000, u'a'));
    // Written after the overlong list, so the check on it shows that cutting the list at 8191 does
    // not disturb another key.
    settings.WriteSetting("Entry", "SERVER", "vpn7.nuvzone.example");
    SettingsMirror m;
    settings.Load(m);
    EXPECT_EQ(m.DynamicProductList.size(), 8191);
    EXPECT_EQ(m.ServerAddress, "vpn7.nuvzone.example");
}

TEST(DynamicProductCodes, LaterNamesWinAndEmptyItemsAreSkipped) {
    // "old" is absent from the expected map, so a list with items replaces the former content
    // instead of adding to it.
    QHash<QString, QString> codes{{"old", "x"}};
    // A is first 1 and then 3, the item between the two commas is dropped, C has no colon and gets
    // an empty code, and D keeps 4 without ":extra".
    BuildDynamicProductCodes("A:1,B:2,,A:3,C,D:4:extra", codes);
    const QHash<QString, QString> expected{{"A", "3"}, {"B", "2"}, {"C", ""}, {"D", "4"}};
    EXPECT_EQ(codes, expected);

    BuildDynamicProductCodes("", codes);  // an empty list keeps what is there
    EXPECT_EQ(codes, expected);
}

TEST(DynamicProductCodes, AreBuiltFromTheStoredKoreanList) {
    test::TempFolder dir;
    SettingsFile settings(dir.file("NUVClientSetup.ini"));
    settings.WriteSetting("Entry", "DynamicProductList", "유동 30일:D30,유동 7일:D7");
    SettingsMirror m;
    settings.Load(m);
    // Load fills the map itself, so the Korean names must survive both the writing and the reading
    // to be found here.
    EXPECT_EQ(m.DynamicProductCodes.value("유동 30일"), "D30");
    EXPECT_EQ(m.DynamicProductCodes.value("유동 7일"), "D7");
}

}  // namespace
}  // namespace nuv
