/*
 * Checks when a server's answer counts as a newer version, what the client's own version is, and
 * how the updater's argument text is split. Malformed answers are expected to give false, the same
 * result as no update.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "update/UpdateHandOff.h"
#include "update/VersionCheck.h"

namespace nuv::test {
namespace {

TEST(VersionCheck, ComparesDottedNumbersPartByPart) {
    const struct {
        const char* answer;
        const char* own;
        bool newer;
    } cases[] = {
        {"1.0.0.10", "1.0.0.9", true},  // as text "1.0.0.10" would sort first
        {"2", "1.0.0.9", true},
        {"1.0.1", "1.0.0.9", true},
        {"1.1", "1.0.65535.65535", true},
        {"1.0.0.9", "1.0.0.9", false},
        {"1.0.0.9\n", "1.0.0.9", false},  // a trailing line break is no newer version
        {" 1.0.0.10\r\n", "1.0.0.9", true},
        {"1.0.0.8", "1.0.0.9", false},
        {"1.0.0.09", "1.0.0.9", false},
        {"1", "1.0.0.0", false},
        {"0.9.9.9", "1.0.0.9", false},
        {"4294967295", "1.0.0.9", true},
        // Not a version: no update, whatever it might sort like as text.
        {"", "1.0.0.9", false},
        {"garbage", "1.0.0.9", false},
        {"2.x", "1.0.0.9", false},
        {"2.", "1.0.0.9", false},
        {".2", "1.0.0.9", false},
        {"2..0", "1.0.0.9", false},
        {"2.0.0.0.0", "1.0.0.9", false},
        {"+2", "1.0.0.9", false},
        {"2 .0", "1.0.0.9", false},
        {"4294967296", "1.0.0.9", false},
        {"\xd9\xa2", "1.0.0.9", false},  // ARABIC-INDIC DIGIT TWO
        {"<html>Internal Server Error</html>", "1.0.0.9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerVersion(QString::fromUtf8(c.answer), QString::fromLatin1(c.own)), c.newer)
            << '"' << c.answer << "\" against " << c.own;
}

TEST(VersionCheck, OwnVersionIsTheProjectVersion) {
    // The literal has to be changed together with the project version, or this test fails.
    EXPECT_EQ(OwnClientVersion(), QStringLiteral("1.0.0.9"));
    EXPECT_TRUE(ParseVersion(OwnClientVersion()).has_value());
}

TEST(VersionCheck, UpdaterArgumentsAreTheCommandLineSplitAtBlanks) {
    EXPECT_EQ(UpdaterArguments(QString()), QStringList());
    EXPECT_EQ(UpdaterArguments(QStringLiteral("boot")), QStringList{"boot"});
    // Runs of blanks and blanks at either end give no empty arguments.
    EXPECT_EQ(UpdaterArguments(QStringLiteral(" x  boot\ty ")), (QStringList{"x", "boot", "y"}));
}

}  // namespace
}  // namespace nuv::test
