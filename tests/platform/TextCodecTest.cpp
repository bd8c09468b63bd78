#include <gtest/gtest.h>

#include "platform/Ipv4Text.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"

namespace nuv {
namespace {

TEST(TextCodec, ConvertsKoreanBothWaysInCodePage949) {
    const QString text = QStringLiteral("프로그램 시작 ABC");
    // Bytes from iconv -f UTF-8 -t CP949.
    const QByteArray ansi = test::FromHex("c7c1b7ceb1d7b7a520bdc3c0db20414243");
    EXPECT_EQ(WideToAnsi(text), ansi);
    EXPECT_EQ(AnsiToWide(ansi), text);
    // A syllable outside KS X 1001 that code page 949's extension covers.
    EXPECT_EQ(AnsiToWide(WideToAnsi(QStringLiteral("똠"))), QStringLiteral("똠"));
}

TEST(TextCodec, ReplacesWhatTheCodePageCannotCarry) {
    // Characters code page 949 lacks become "?", one per character (a surrogate pair too).
    EXPECT_EQ(WideToAnsi(QStringLiteral("aกb😀c")), QByteArray("a?b?c"));
    // Bytes that are not code page 949 become U+FFFD and decoding goes on.
    EXPECT_EQ(AnsiToWide(test::FromHex("41ff42")), QStringLiteral("A\uFFFDB"));
    // A lead byte cut off at the end.
    EXPECT_EQ(AnsiToWide(test::FromHex("41c7")), QStringLiteral("A\uFFFD"));
}

TEST(TextCodec, LongTextsCrossTheConversionBuffer) {
    const QString text = QString(3000, QChar(u'가'));
    EXPECT_EQ(WideToAnsi(text).size(), 6000);
    EXPECT_EQ(AnsiToWide(WideToAnsi(text)), text);
}

TEST(Ipv4Text, ParsesLikeInetAddrOnWindows) {
    struct Case {
        const char* text;
        const char* bytes;  // in memory order
    } cases[] = {
        {"1.2.3.4", "01020304"},    {"255.255.255.255", "ffffffff"},
        {"10.0.0.1", "0a000001"},   {"", "ffffffff"},
        {"garbage", "ffffffff"},    {"1.2.3.256", "ffffffff"},
        {" ", "00000000"},  // glibc reads a lone blank as invalid; Windows as 0.0.0.0
    };
    for (const auto& c : cases) {
        const quint32 value = Ipv4FromText(QString::fromLatin1(c.text));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&value), 4).toHex(), QByteArray(c.bytes))
            << '"' << c.text << '"';
    }
    EXPECT_EQ(Ipv4ToText(Ipv4FromText("192.168.7.9")), QStringLiteral("192.168.7.9"));
    EXPECT_EQ(Ipv4ToText(kIpv4ParseFailure), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(Ipv4ToText(0), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(Ipv4ToText(Ipv4FromText("10.0.200.1")), QStringLiteral("10.0.200.1"));
}

}  // namespace
}  // namespace nuv
