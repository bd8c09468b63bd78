/*
 * Checks how `IniFile` reads and writes by putting raw bytes into a file in a temporary folder.
 * The read tests compare the text or number that comes back; the write tests compare mostly the
 * file's bytes, so a changed line end, order or spelling shows up too. Each test has its own
 * folder, and nothing carries over from one to the next.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"

namespace nuv {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Shared by the read table and by the test that replaces a key, so a change here must be matched
// in both. It deliberately holds a key twice in different letter case, a section name with spaces
// inside its brackets and a last line that ends in LF alone.
const QByteArray kSample =
    "; settings written by hand\r\n"
    "[Option]\r\n"
    "  RedialSeconds =  30  \r\n"
    "hotkey=80\r\n"
    "HotKey=99\r\n"
    ";UseHotKey=1\r\n"
    "Quoted=\"a b\"\r\n"
    "HalfQuoted=\"a\r\n"
    "Inline=5 ; not a comment\r\n"
    "Bare\r\n"
    "Empty=\r\n"
    "\r\n"
    "[ entry ]\r\n"
    "ID=kim\n";

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it has
// to stay in the namespace of `ReadCase`.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.section << '/' << c.key; }

class IniFileRead : public ::testing::TestWithParam<ReadCase> {};

// The default "<missing>" separates a key that is absent from one that is present but empty:
// "Bare" gives "", while a key in "Nowhere" gives the default.
TEST_P(IniFileRead, FindsValuesTheWayTheProfileFunctionsDo) {
    test::TempFolder dir;
    const QString path = dir.file("s.ini");
    WriteBytes(path, kSample);
    const auto& c = GetParam();
    EXPECT_EQ(IniFile(path).ReadString(c.section, c.key, "<missing>").toStdString(), c.expected);
}

// A lone opening quote stays in the value, since only a matching pair is removed, and a ";" starts
// a comment only at the start of a line, not inside a value.
INSTANTIATE_TEST_SUITE_P(
    Table, IniFileRead,
    ::testing::Values(ReadCase{"Option", "RedialSeconds", "30"},  // trimmed around "="
                      ReadCase{"OPTION", "redialseconds", "30"},  // names ignore letter case
                      ReadCase{"Option", "HotKey", "80"},         // the first matching key wins
                      ReadCase{"Option", "UseHotKey", "<missing>"},  // ";" line is a comment
                      ReadCase{"Option", "Quoted", "a b"},           // one pair of quotes removed
                      ReadCase{"Option", "HalfQuoted", "\"a"},
                      ReadCase{"Option", "Inline", "5 ; not a comment"},
                      ReadCase{"Option", "Bare", ""},  // a key without "=" is empty
                      ReadCase{"Option", "Empty", ""},
                      ReadCase{"Entry", "ID", "kim"},  // section name trimmed, LF-only line
                      ReadCase{"Entry", "RedialSeconds", "<missing>"},
                      ReadCase{"Nowhere", "ID", "<missing>"}));

struct IntCase {
    const char* value;  // nullptr: key missing
    int expected;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << (c.value ? c.value : "(missing)") << '"'; }

class IniFileInt : public ::testing::TestWithParam<IntCase> {};

// The default of 77 is no case's number, so a result of 77 can only be the default. A missing or
// empty value gives it; text without digits gives 0 instead.
TEST_P(IniFileInt, ParsesIntegersLikeGetPrivateProfileInt) {
    test::TempFolder dir;
    const QString path = dir.file("i.ini");
    const auto& c = GetParam();
    QByteArray data = "[S]\r\n";
    // For a null value only the section header is written, so the section exists but the key does
    // not.
    if (c.value) data += QByteArray("K=") + c.value + "\r\n";
    WriteBytes(path, data);
    EXPECT_EQ(IniFile(path).ReadInt("S", "K", 77), c.expected) << (c.value ? c.value : "(missing)");
}

// Numbers too large wrap around at 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 is
// 2^31 and gives the smallest int. That one is spelled -2147483647 - 1 because 2147483648 does not
// fit an int literal. Quotes are removed before the number is read.
INSTANTIATE_TEST_SUITE_P(Table, IniFileInt,
                         ::testing::Values(IntCase{"42", 42}, IntCase{"  \t42", 42},
                                           IntCase{"-7", -7}, IntCase{"+5", 5},
                                           IntCase{"12abc", 12}, IntCase{"abc", 0},
                                           IntCase{"-", 0}, IntCase{"\"15\"", 15},
                                           IntCase{"4294967297", 1},
                                           IntCase{"2147483648", -2147483647 - 1},
                                           IntCase{"", 77}, IntCase{nullptr, 77}));

TEST(IniFileRead, CutsLongValues) {
    test::TempFolder dir;
    const QString path = dir.file("l.ini");
    WriteBytes(path, "[S]\r\nK=" + QByteArray(9000, 'x') + "\r\n");
    // The cut is made on reading: the file holds 9000 characters, and the same value comes back
    // with 8191 or 255 depending on the limit passed.
    EXPECT_EQ(IniFile(path).ReadString("S", "K", {}, 8191).size(), 8191);
    EXPECT_EQ(IniFile(path).ReadString("S", "K", {}, 255).size(), 255);
}

TEST(IniFileWrite, ReplacesTheKeyInPlaceAndKeepsEveryOtherLine) {
    test::TempFolder dir;
    const QString path = dir.file("s.ini");
    WriteBytes(path, kSample);
    // Section and key are found without regard to letter case, and the line takes the caller's
    // spelling. Only the first match changes, so the later "HotKey=99" stays as it was.
    ASSERT_TRUE(IniFile(path).WriteString("option", "HOTKEY", "81"));
    QByteArray expected = kSample;
    // This replacement is case-sensitive and therefore touches just the one line.
    expected.replace("hotkey=80\r\n", "HOTKEY=81\r\n");
    EXPECT_EQ(ReadBytes(path), expected);
}

// A value is one line: a break in it could otherwise start new keys or sections.
TEST(IniFileWrite, WritesAValueOnlyUpToItsFirstLineBreak) {
    // A lone "\r" counts as a break as well, so "\rx" stores an empty value.
    const struct {
        const char* value;
        const char* stored;
    } cases[] = {
        {"a:1,b:2", "a:1,b:2"},
        {"a:1\r\n[Option]\r\nBootStart=1", "a:1"},
        {"host\n", "host"},
        {"\rx", ""},
    };
    for (const auto& c : cases) {
        test::TempFolder dir;
        // The file does not exist yet, so its whole content afterwards is the section and the one
        // key.
        const IniFile ini(dir.file("s.ini"));
        ASSERT_TRUE(ini.WriteString("Entry", "SERVER", c.value));
        EXPECT_EQ(ReadBytes(ini.path()), QByteArray("[Entry]\r\nSERVER=") + c.stored + "\r\n")
            << c.value;
    }
}

TEST(IniFileWrite, AddsANewKeyAtTheEndOfItsSectionBeforeBlankLines) {
    test::TempFolder dir;
    const QString path = dir.file("s.ini");
    WriteBytes(path, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("A", "z", "3"));
    // A break has to be added after "y=2" first, or the two would run together as "y=2w=4".
    ASSERT_TRUE(ini.WriteString("B", "w", "4"));  // last line had no line break
    EXPECT_EQ(ReadBytes(path), QByteArray("[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\nw=4\r\n"));
}

TEST(IniFileWrite, CreatesAMissingFileAndAppendsNewSectionsWithoutBlankLines) {
    test::TempFolder dir;
    const QString path = dir.file("new.ini");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("Option", "A", "1"));
    // An empty value is stored as "B=" and does not remove the key.
    ASSERT_TRUE(ini.WriteString("Entry", "B", ""));
    // The section is already there, so C goes in after A and ahead of [Entry], not into a second
    // [Option] at the end.
    ASSERT_TRUE(ini.WriteString("Option", "C", "2"));
    EXPECT_EQ(ReadBytes(path), QByteArray("[Option]\r\nA=1\r\nC=2\r\n[Entry]\r\nB=\r\n"));
}

TEST(IniFileWrite, DoesNotCreateAMissingFolder) {
    test::TempFolder dir;
    const QString path = dir.file("absent/s.ini");
    EXPECT_FALSE(IniFile(path).WriteString("S", "K", "1"));
    EXPECT_FALSE(QDir(dir.file("absent")).exists());
    // Reading from a path that does not exist gives the default, not an error.
    EXPECT_EQ(IniFile(path).ReadInt("S", "K", 5), 5);
}

// Each of the four Hangul syllables takes two bytes and the space one, nine bytes in all.
TEST(IniFileWrite, StoresKoreanTextInCodePage949) {
    test::TempFolder dir;
    const QString path = dir.file("k.ini");
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("Entry", "DynamicProductName", "유동 상품"));
    // "유동 상품" in code page 949, computed with iconv -t CP949.
    EXPECT_EQ(ReadBytes(path),
              QByteArray("[Entry]\r\nDynamicProductName=") + test::FromHex("c0afb5bf20bbf3c7b0") + "\r\n");
    // Reading decodes the same code page again, so the text survives the round trip.
    EXPECT_EQ(ini.ReadString("entry", "dynamicproductname"), QString("유동 상품"));
}

}  // namespace
}  // namespace nuv
