/*
 * Checks two binary files of IPv4 addresses byte for byte: a history of addresses with the time of
 * last use, and a plain list of checked addresses. History records are 16 bytes long: the address
 * in dotted order, four reserved bytes and a signed 64-bit time, low byte first. RecordDynamicUse
 * updates both the file and the map handed to it, while loading rebuilds a map from the file
 * alone. The checked list has four bytes per address and is replaced as a whole when saved.
 */
#include <gtest/gtest.h>

#include "platform/Ipv4Text.h"
#include "storage/CheckedIpFile.h"
#include "storage/DynamicHistoryFile.h"
#include "support/TestSupport.h"

namespace nuv {
namespace {

using test::FromHex;
using test::ReadBytes;
using test::WriteBytes;

// Times whose eight bytes are all different, so that a wrong byte order shows.
constexpr qint64 kFirst = 0x0102030405060708;
// Larger than kFirst, so it serves as the later time. Low byte first it is stored as 88 77 66 55
// 44 33 22 11.
constexpr qint64 kSecond = 0x1122334455667788;

quint32 Address(const char* dotted) {
    return Ipv4FromText(QString::fromLatin1(dotted));
}

class DynamicHistoryTest : public ::testing::Test {
protected:
    test::TempFolder dir;
    // Initialized from `dir`, which therefore has to be declared first. The file does not exist
    // until a test writes it.
    const QString path = dir.file(QStringLiteral("DynamicIPUse"));
    DynamicHistory history;
};

TEST_F(DynamicHistoryTest, SameAddressTwiceKeepsOneRecordWithTheLaterTime) {
    RecordDynamicUse(path, Address("10.0.0.1"), kFirst, history);
    EXPECT_EQ(history.value(QStringLiteral("10.0.0.1")), kFirst);
    RecordDynamicUse(path, Address("192.168.7.20"), kFirst, history);
    RecordDynamicUse(path, Address("10.0.0.1"), kSecond, history);
    EXPECT_EQ(history.value(QStringLiteral("10.0.0.1")), kSecond);  // at once, not on reload

    // The first record is updated in its place and not moved behind the second.
    EXPECT_EQ(ReadBytes(path), FromHex("0a000001 00000000 8877665544332211"
                                       "c0a80714 00000000 0807060504030201"));
    EXPECT_EQ(LoadDynamicHistory(path), history);
}

TEST_F(DynamicHistoryTest, RewriteKeepsTheReservedBytesAndOtherRecords) {
    WriteBytes(path, FromHex("01020304 aabbccdd 0807060504030201"
                             "0a000001 deadbeef ffffffffffffffff"
                             "05060708 00000000 0807060504030201"));
    // `history` is empty here, so the neighbouring records can survive only if the update works on
    // the file and not from the map. It changes bytes 24 to 31: the time field of the record that
    // starts at 16.
    RecordDynamicUse(path, Address("10.0.0.1"), kSecond, history);
    EXPECT_EQ(ReadBytes(path), FromHex("01020304 aabbccdd 0807060504030201"
                                       "0a000001 deadbeef 8877665544332211"
                                       "05060708 00000000 0807060504030201"));
}

TEST_F(DynamicHistoryTest, AddressHeldTwiceByAForeignFileLoadsBackWithTheNewTime) {
    WriteBytes(path, FromHex("0a000001 aabbccdd 0807060504030201"
                             "0a000001 00000000 0807060504030201"));
    RecordDynamicUse(path, Address("10.0.0.1"), kSecond, history);
    // Both records get the new time. Loading lets the later record win, so updating the first one
    // alone would bring the old time back.
    EXPECT_EQ(ReadBytes(path), FromHex("0a000001 aabbccdd 8877665544332211"
                                       "0a000001 00000000 8877665544332211"));
    EXPECT_EQ(LoadDynamicHistory(path).value(QStringLiteral("10.0.0.1")), kSecond);
}

TEST_F(DynamicHistoryTest, LoadReadsCompleteRecordsOnly) {
    // Two records and one stray byte; the later record of an address wins; times are signed.
    WriteBytes(path, FromHex("0a000001 00000000 0807060504030201"
                             "0a000001 00000000 ffffffffffffffff"
                             "7f"));
    // Eight FF bytes are read as -1, and the second record replaces the time of the first.
    EXPECT_EQ(LoadDynamicHistory(path), (DynamicHistory{{QStringLiteral("10.0.0.1"), -1}}));

    // A new address goes onto the record grid, over the stray byte, so it loads back.
    RecordDynamicUse(path, Address("1.2.3.4"), kFirst, history);
    // The file had 33 bytes. The new record starts at 32, the last multiple of 16, and ends at 48;
    // appended at 33 it would be out of step and load wrongly.
    EXPECT_EQ(ReadBytes(path).size(), 48);
    EXPECT_EQ(LoadDynamicHistory(path), (DynamicHistory{{QStringLiteral("10.0.0.1"), -1},
                                                        {QStringLiteral("1.2.3.4"), kFirst}}));
}

TEST_F(DynamicHistoryTest, ResetWithNoAddressInUseLeavesOneRecordOfTheFailureAddress) {
    RecordDynamicUse(path, Address("10.0.0.1"), kFirst, history);
    RecordDynamicUse(path, Address("10.0.0.2"), kFirst, history);

    // The empty text is no address and converts to FF FF FF FF, shown as 255.255.255.255. The
    // reset writes it like a real address and replaces the map as well as the file.
    ResetDynamicHistoryFile(path, Ipv4FromText(QString()), kSecond, history);

    EXPECT_EQ(ReadBytes(path), FromHex("ffffffff 00000000 8877665544332211"));
    EXPECT_EQ(history, (DynamicHistory{{QStringLiteral("255.255.255.255"), kSecond}}));
}

TEST_F(DynamicHistoryTest, FileThatCannotBeOpenedActsAsEmpty) {
    const QString nowhere = dir.file(QStringLiteral("missing/DynamicIPUse"));
    EXPECT_TRUE(LoadDynamicHistory(nowhere).isEmpty());
    RecordDynamicUse(nowhere, Address("10.0.0.1"), kFirst, history);
    // The map takes the new time even though nothing could be written, so the running program
    // still knows the use.
    EXPECT_EQ(history.value(QStringLiteral("10.0.0.1")), kFirst);
    EXPECT_TRUE(ReadBytes(nowhere).isEmpty());
}

class CheckedIpTest : public ::testing::Test {
protected:
    test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("CheckedIP"));
};

TEST_F(CheckedIpTest, LoadAppendsWithoutDuplicates) {
    // 19 bytes: four addresses and three bytes of an incomplete fifth, which is ignored. One
    // address is already in the list and one occurs twice in the file.
    WriteBytes(path, FromHex("0a000001 0a000002 0a000002 c0a80714 0a0000"));
    QStringList checked{QStringLiteral("10.0.0.1")};
    LoadCheckedIPs(path, checked);
    EXPECT_EQ(checked, QStringList({QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"),
                                    QStringLiteral("192.168.7.20")}));
}

TEST_F(CheckedIpTest, SaveReplacesTheFileAndANonAddressComesBackAsTheFailureAddress) {
    WriteBytes(path, FromHex("01010101 02020202 03030303 04040404"));
    const QStringList saved{QStringLiteral("1.2.3.4"), QStringLiteral("기타"),
                            QStringLiteral("10.0.0.1")};
    ASSERT_TRUE(SaveCheckedIPs(path, saved));
    // 12 bytes replace 16, so nothing of the old fourth address may remain at the end.
    EXPECT_EQ(ReadBytes(path), FromHex("01020304 ffffffff 0a000001"));

    // The original text of a non-address is lost in the file: "기타" does not come back.
    QStringList loaded;
    LoadCheckedIPs(path, loaded);
    EXPECT_EQ(loaded, QStringList({QStringLiteral("1.2.3.4"), QStringLiteral("255.255.255.255"),
                                   QStringLiteral("10.0.0.1")}));
}

TEST_F(CheckedIpTest, FileThatCannotBeOpenedIsSkipped) {
    const QString nowhere = dir.file(QStringLiteral("missing/CheckedIP"));
    QStringList checked{QStringLiteral("10.0.0.1")};
    LoadCheckedIPs(nowhere, checked);
    EXPECT_EQ(checked, QStringList({QStringLiteral("10.0.0.1")}));
    // Saving reports the failure through its result; loading just leaves the list as it was.
    EXPECT_FALSE(SaveCheckedIPs(nowhere, checked));
}

}  // namespace
}  // namespace nuv
