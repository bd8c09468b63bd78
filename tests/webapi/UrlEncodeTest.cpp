/*
 * Feeds fixed texts to UrlEncode and checks the encoded result, including the length at which it
 * gives up and returns the empty text.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "webapi/FormPoster.h"

namespace nuv {
namespace {

TEST(UrlEncode, KeepsTheUnreservedSetAndEncodesEverythingElseInLowerCase) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"abcXYZ019", "abcXYZ019"},
        {"!'()*-./:_~", "!'()*-./:_~"},
        {"kim lee", "kim%20lee"},
        {"a@b", "a%40b"},
        {"a&b=c", "a%26b%3dc"},
        {"한", "%ed%95%9c"},
        {"line\n", "line%0a"},
        {"+%#?", "%2b%25%23%3f"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(QString::fromUtf8(c.text)), QString::fromLatin1(c.encoded)) << c.text;
}

TEST(UrlEncode, ResultsOf2047CharactersOrMoreBecomeEmpty) {
    // 700 Korean letters are 2100 UTF-8 bytes and would need 6300 characters.
    EXPECT_EQ(UrlEncode(QString(700, QChar(u'가'))), QString());
    // The limit counts encoded characters, not input: 682 blanks give 682 * 3 = 2046 and pass,
    // while 683 would give 2049 and come back empty, not cut short.
    EXPECT_EQ(UrlEncode(QString(2046, u'a')).size(), 2046);
    EXPECT_EQ(UrlEncode(QString(2047, u'a')), QString());
    EXPECT_EQ(UrlEncode(QString(682, u' ')).size(), 2046);  // 682 × "%20"
    EXPECT_EQ(UrlEncode(QString(683, u' ')), QString());
}

}  // namespace
}  // namespace nuv
