/*
 * Checks the rules behind the address list as plain functions, with no client, window or server:
 * which address comes first or next, the texts of a row, the list of PC names and the shuffling of
 * dynamic entries. Most tests walk a table of cases, and SCOPED_TRACE names the failing one. The
 * rules for choosing an address work on RowView values made of address, state text and checked
 * mark, so the state constants stand for what the row shows.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "app/IpListRules.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

using namespace iplist;

// Gives the braced row lists a named type, so that they can be written inline as arguments and
// inside the tables of cases.
QList<RowView> Rows(std::initializer_list<RowView> rows) {
    return rows;
}

TEST(IpListRules, NextCandidateWalksTheCheckedFreeOrInUseRowsInOrder) {
    // A in use (current), B free, C unusable, D free but not checked; all but D checked.
    const QList<RowView> rows = Rows({{"10.0.0.1", kInUse, true},
                                      {"10.0.0.2", kFree, true},
                                      {"10.0.0.3", kUnusable, true},
                                      {"10.0.0.4", kFree, false}});
    // Only A and B are candidates: C is checked but unusable, D is usable but not checked. From B
    // the walk passes over both, reaches the end and starts again at A.
    const struct {
        const char* current;
        const char* next;
    } cases[] = {
        {"10.0.0.1", "10.0.0.2"},  // A → B, skipping nothing
        {"10.0.0.2", "10.0.0.1"},  // B is the last candidate: back to A
        {"10.0.0.3", "10.0.0.1"},  // the current address is no candidate: the first
        {"", "10.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_EQ(NextCandidate(rows, c.current), c.next);
    }
    // One candidate that is in use already stays where it is; none gives nothing.
    EXPECT_EQ(
        NextCandidate(Rows({{"10.0.0.1", kInUse, true}, {"10.0.0.2", kFree, false}}), "10.0.0.1"),
        "10.0.0.1");
    EXPECT_EQ(NextCandidate(Rows({{"10.0.0.1", kUnusable, true}, {"10.0.0.2", kFree, false}}),
                            "10.0.0.1"),
              "");
}

TEST(IpListRules, FirstFixedAddressPrefersTheLastUsedThenCheckedThenAnyUsable) {
    const struct {
        const char* name;
        QList<RowView> rows;
        const char* lastUsed;
        const char* first;
    } cases[] = {
        {"last used and free", Rows({{"10.0.0.1", kFree, true}, {"10.0.0.2", kFree, false}}),
         "10.0.0.2", "10.0.0.2"},
        {"last used found with other letter case",
         Rows({{"a.example", kFree, false}, {"B.example", kInUse, false}}), "b.EXAMPLE",
         "B.example"},
        {"last used unusable: first checked usable",
         Rows({{"10.0.0.1", kFree, false},
               {"10.0.0.2", kUnusable, true},
               {"10.0.0.3", kUnusable, true},
               {"10.0.0.4", kInUse, true}}),
         "10.0.0.2", "10.0.0.4"},
        {"last used gone, nothing checked: first usable",
         Rows({{"10.0.0.1", kUnusable, false}, {"10.0.0.2", kFree, false}}), "10.9.9.9",
         "10.0.0.2"},
        {"an unknown state is not usable", Rows({{"10.0.0.1", "", true}}), "", ""},
        {"all unusable", Rows({{"10.0.0.1", kUnusable, true}}), "10.0.0.1", ""},
        {"empty list", Rows({}), "10.0.0.1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstFixedAddress(c.rows, c.lastUsed), c.first);
    }
}

TEST(IpListRules, DaysLeftAndHoursToMidnight) {
    // With 0 days left the text counts whole hours to midnight, rounded down: 18:30 leaves five
    // and a half and gives 5, 22:59:59 leaves an hour and a second and gives 1, 23:59:59 gives 0.
    // With other day counts, negative ones too, the time of day plays no part.
    const QDate day(2026, 3, 10);
    const struct {
        qint32 days;
        QTime now;
        const char* text;
    } cases[] = {
        {0, QTime(18, 30), "5시간"},     {0, QTime(0, 0), "24시간"},
        {0, QTime(23, 59, 59), "0시간"}, {0, QTime(22, 59, 59), "1시간"},
        {3, QTime(18, 30), "3일"},       {-2, QTime(18, 30), "-2일"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DaysLeftText(c.days, QDateTime(day, c.now)), QString::fromUtf8(c.text));
    }
}

TEST(IpListRules, RowTexts) {
    EXPECT_EQ(StateText(0), "불가");
    EXPECT_EQ(StateText(1), "대기");
    EXPECT_EQ(StateText(2), "사용");
    EXPECT_EQ(StateText(3), "");  // a state from a newer server is shown as nothing

    // For product 1 a positive slot gives "@" and its number, while 0 and -1 fall back to the user
    // id from its first "@" on. That fallback needs something before the "@", so "@kim" and "kim"
    // give nothing. The row for product 3 has a fixed text that shows neither slot nor id.
    const struct {
        int product;
        qint32 slot;
        const char* userId;
        const char* id;
    } ids[] = {
        {1, 3, "NUV@kim", "@3"}, {1, 0, "NUV@kim", "@kim"}, {1, -1, "NUV@kim@sub", "@kim@sub"},
        {1, 0, "@kim", ""},      {1, 0, "kim", ""},         {3, 5, "NUV@kim", "KT 고정IP"},
    };
    for (const auto& c : ids) {
        SCOPED_TRACE(c.userId);
        EXPECT_EQ(IdText(c.product, c.slot, c.userId), QString::fromUtf8(c.id));
    }
    // Only the part up to the first "@" is cut off; a later "@" belongs to the id.
    EXPECT_EQ(TypedId("NUV@kim"), "kim");
    EXPECT_EQ(TypedId("NUV@kim@sub"), "kim@sub");
    EXPECT_EQ(LocalTimeText(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))), "2026-01-02 03:04:05");
}

// Names are compared as whole entries between commas. Attaching adds the name at the end only if
// it is absent, and leaves duplicates alone ("P,A,P" stays); detaching removes each occurrence, so
// the same list becomes "A".
TEST(IpListRules, PcNamesAreAttachedOnceAndDetachedEverywhere) {
    const struct {
        const char* names;
        const char* pc;
        const char* attached;
        const char* detached;
    } cases[] = {
        {"", "P", "P", ""},
        {"P", "P", "P", ""},
        {"A,P,B", "P", "A,P,B", "A,B"},
        {"P,A,P", "P", "P,A,P", "A"},
        {"PC-10", "PC-1", "PC-10,PC-1", "PC-10"},  // a longer name is not the same PC
        {"A", "P", "A,P", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_EQ(AttachPcName(c.names, c.pc), c.attached);
        // Detaching starts from the original names, not from the attached result, so the last case
        // also shows that removing an absent name changes nothing.
        EXPECT_EQ(DetachPcName(c.names, c.pc), c.detached);
    }
}

TEST(IpListRules, ShuffleKeepsEveryEntryAndChangesTheOrder) {
    QList<DynamicIpEntry> original;
    // Each entry's 64 bytes all hold its index, which is also the last part of its address, so
    // bytes and address can be matched again after the shuffle.
    for (int i = 0; i < 40; ++i)
        original.append({QByteArray(64, static_cast<char>(i)), QStringLiteral("10.1.0.%1").arg(i)});
    // The fixed seed makes both orders repeatable, so the inequality checks below cannot fail by
    // chance. The second shuffle goes on with the same generator, whose state has moved, and so
    // gives another order.
    QRandomGenerator random(7);
    QList<DynamicIpEntry> first = original;
    QList<DynamicIpEntry> second = original;
    ShuffleDynamicEntries(first, random);
    ShuffleDynamicEntries(second, random);
    auto addresses = [](const QList<DynamicIpEntry>& list) {
        QStringList out;
        for (const auto& e : list) out << e.address;
        return out;
    };
    EXPECT_NE(addresses(first), addresses(original));
    EXPECT_NE(addresses(first), addresses(second));
    QStringList sorted = addresses(first);
    sorted.sort();
    QStringList expected = addresses(original);
    expected.sort();
    EXPECT_EQ(sorted, expected);
    for (const auto& e : first)  // each record keeps its own opaque bytes
        EXPECT_EQ(e.opaque, QByteArray(64, static_cast<char>(e.address.section('.', 3).toInt())));
}

}  // namespace
}  // namespace nuv::test
