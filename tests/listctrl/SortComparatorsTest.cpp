#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "listctrl/ListRecords.h"
#include "listctrl/SortComparators.h"

namespace nuv {
namespace {

struct CompareCase {
    int kind;
    const char* a;
    const char* b;
    int expected;  // sign of the ascending comparison
};

TEST(SortComparators, CompareCellsByKind) {
    const CompareCase cases[] = {
        // IP address: numeric by octet, first octet most significant
        {sortkind::kIpAddress, "10.0.0.9", "10.0.0.10", -1},
        {sortkind::kIpAddress, "9.255.255.255", "10.0.0.0", -1},
        {sortkind::kIpAddress, "192.168.0.1", "192.168.0.1", 0},
        {sortkind::kIpAddress, "not an address", "255.255.255.254", 1},
        {sortkind::kIpAddress, "", "255.255.255.255", 0},
        // number or text
        {sortkind::kNumberOrText, "9", "12", -1},
        {sortkind::kNumberOrText, "012", "9", -1},  // "012" is not written as 12: text
        {sortkind::kNumberOrText, "0", "5", -1},    // 0 is no number: text
        {sortkind::kNumberOrText, "-3", "2", -1},
        {sortkind::kNumberOrText, " 12", "9", -1},  // blank in front: text
        {sortkind::kNumberOrText, "12a", "9", -1},
        {sortkind::kNumberOrText, "+12", "9", -1},
        {sortkind::kNumberOrText, "7", "7", 0},
        // a difference beyond the int range keeps its sign
        {sortkind::kNumberOrText, "2147483647", "-2147483648", 1},
        {sortkind::kNumberOrText, "-2147483648", "2147483647", -1},
        // text: ordinal UTF-16, letter case significant
        {sortkind::kText, "B", "a", -1},
        {sortkind::kText, "대기", "사용", -1},
        {sortkind::kText, "", "!", -1},
        {sortkind::kText, "abc", "abc", 0},
        // a kind the list does not know compares everything equal
        {0, "a", "b", 0},
    };
    for (const CompareCase& c : cases) {
        const int sign = CompareCellTexts(c.kind, QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        EXPECT_EQ((sign > 0) - (sign < 0), c.expected)
            << "kind " << c.kind << ": " << c.a << " vs " << c.b;
    }
}

TEST(SortComparators, ReadsIntegersAsTheCLibraryDoes) {
    const std::pair<const char*, int> cases[] = {
        {"", 0},
        {"abc", 0},
        {"  42", 42},
        {"\t-7x", -7},
        {"+5", 5},
        {"12abc", 12},
        {"- 5", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(CTextToInt(text), value) << text;
}

}  // namespace
}  // namespace nuv
