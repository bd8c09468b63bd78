/*
 * Pins the byte layout of the session protocol in both directions, without a socket. The builders'
 * output is compared with literal bytes, and the parsers get messages that the helper Message
 * wraps in a valid header. A frame is three little-endian words, the total length, type and
 * argument, followed by a body whose texts are in code page 949 and whose addresses are in network
 * order. The tests put most weight on the limits: counts and lengths from the wire must fit the
 * bytes that are really there.
 */
#include <gtest/gtest.h>

#include "session/FailureDatagram.h"
#include "session/SessionCodec.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// Zero-fills up to the field width. Longer input comes back uncut, so a comparison with a
// fixed-width field then fails.
QByteArray Padded(const QByteArray& bytes, int size) {
    return bytes + QByteArray(size - static_cast<int>(bytes.size()), '\0');
}

// Written out by hand so that the expected bytes do not depend on the host's byte order. Example:
// 824 is 0x338 and gives 38 03 00 00.
QByteArray Le32(quint32 v) {
    QByteArray out;
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// Goes through FromFrame, the same entrance as a received frame. The length word is computed from
// the body, so the result may be dereferenced as long as the frame stays within the accepted
// maximum of 491532 bytes.
SessionMessage Message(quint32 type, quint32 arg, const QByteArray& body) {
    const QByteArray frame =
        Le32(static_cast<quint32>(12 + body.size())) + Le32(type) + Le32(arg) + body;
    return *SessionMessage::FromFrame(frame);
}

// The base record the login tests start from; each changes only the fields it is about.
LoginRecord FixedIpOpenVpnLogin() {
    LoginRecord login;
    login.ParentId = "P1234";
    login.UserId = "NUV@kim";
    login.TunnelAddress = "10.8.0.6";
    login.ComputerName = "누브존";
    login.Protocol = 2;
    login.ServiceType = 1;
    login.DynamicProductCode = "D-7";  // not sent for a fixed-IP product
    return login;
}

TEST(SessionFrames, RequestsWithoutBodyAreTwelveBytes) {
    EXPECT_EQ(BuildListRequest(), FromHex("0c000000 02000000 00000000"));
    EXPECT_EQ(BuildReportedListRequest(), FromHex("0c000000 18000000 00000000"));
    EXPECT_EQ(BuildMemoListRequest(), FromHex("0c000000 1b000000 00000000"));
}

TEST(SessionFrames, ChangeIpRequestCarriesTheAddressInNetworkOrder) {
    EXPECT_EQ(BuildChangeIpRequest("1.2.3.4"), FromHex("10000000 03000000 01000000 01020304"));
}

TEST(SessionFrames, LoginRequestForAFixedIpOpenVpnLogin) {
    // Body offsets: parent id 0, user id 256, tunnel address 512, computer name 516, two flag
    // words 772 and 780 for the product code. With the header that is 12 + 256 + 256 + 4 + 256 + 8
    // + 32 = 824 bytes, 0x338 in the length word.
    const QByteArray expected = FromHex("38030000 01000000 01000000") + Padded("P1234", 256) +
                                Padded("NUV@kim", 256) + FromHex("0a080006") +
                                Padded(FromHex("b4a9baeac1b8"), 256) +
                                FromHex("00000000 00000000") + QByteArray(32, '\0');
    const QByteArray frame = BuildLoginRequest(FixedIpOpenVpnLogin());
    ASSERT_EQ(frame.size(), 824);
    EXPECT_EQ(frame, expected);
}

TEST(SessionFrames, LoginRequestWithoutComputerNameSendsTheTunnelAddressText) {
    LoginRecord login = FixedIpOpenVpnLogin();
    login.ComputerName.clear();
    const QByteArray frame = BuildLoginRequest(login);
    ASSERT_EQ(frame.size(), 824);
    // The name field starts at body offset 516, behind the 12-byte header. Here the address
    // appears as text, besides its binary form at 512.
    EXPECT_EQ(frame.mid(12 + 516, 256), Padded("10.8.0.6", 256));
}

// The first flag word is 1 for protocols 1 and 3 and 0 for 2. The second is 1 for service type 2
// alone, and only then is the product code sent; otherwise its 32 bytes stay zero, although the
// record holds one.
TEST(SessionFrames, LoginFlagsFollowProtocolAndProduct) {
    struct Case {
        int protocol, serviceType;
        const char* flagsHex;
        QByteArray productCode;
    };
    const Case cases[] = {
        {1, 1, "01000000 00000000", {}},     // PPTP
        {3, 1, "01000000 00000000", {}},     // L2TP
        {2, 2, "00000000 01000000", "D-7"},  // OpenVPN, dynamic IP
        {1, 2, "01000000 01000000", "D-7"},
        {2, 3, "00000000 00000000", {}},  // the KT product counts as fixed
    };
    for (const Case& c : cases) {
        LoginRecord login = FixedIpOpenVpnLogin();
        login.Protocol = c.protocol;
        login.ServiceType = c.serviceType;
        const QByteArray body = BuildLoginRequest(login).mid(12);
        EXPECT_EQ(body.mid(772, 8), FromHex(c.flagsHex)) << c.protocol << "/" << c.serviceType;
        EXPECT_EQ(body.mid(780, 32), Padded(c.productCode, 32))
            << c.protocol << "/" << c.serviceType;
    }
}

// A 256-byte field holds at most 255 bytes of text and a zero. 127 two-byte characters take 254;
// half of the next would fit, but a split character must not be sent.
TEST(SessionFrames, LongTextsAreCutAtACharacterBoundaryAndKeepTheirTerminator) {
    LoginRecord login = FixedIpOpenVpnLogin();
    login.UserId = QString(200, QChar(u'누'));  // 400 bytes in code page 949
    login.ServiceType = 2;
    login.DynamicProductCode = QString(40, u'x');
    const QByteArray body = BuildLoginRequest(login).mid(12);
    ASSERT_EQ(body.size(), 812);
    QByteArray korean;
    for (int i = 0; i < 127; ++i) korean += FromHex("b4a9");
    EXPECT_EQ(body.mid(256, 256), Padded(korean, 256));  // 254 bytes: a 128th would not fit
    EXPECT_EQ(body.mid(780, 32), Padded(QByteArray(31, 'x'), 32));
    EXPECT_EQ(body.mid(512, 4), FromHex("0a080006"));  // the neighbour is untouched
}

TEST(SessionFrames, MemoAndReportEscapeApostrophesAndBackslashes) {
    EXPECT_EQ(EscapeForServer("it's C:\\"), "it\\'s C:\\\\");
    EXPECT_EQ(EscapeForServer("메모'"), FromHex("b8deb8f0 5c27"));

    // value_or turns a missing frame into an empty one, so the size check fails instead of the
    // test reading an empty optional.
    const QByteArray memo = BuildMemoSave(7, EscapeForServer("it's C:\\")).value_or("");
    // 12 header bytes, a 4-byte slot and the 256-byte text: 272, or 0x110.
    ASSERT_EQ(memo.size(), 272);
    EXPECT_EQ(memo.left(16), FromHex("10010000 1d000000 01000000 07000000"));
    EXPECT_EQ(memo.mid(16), Padded("it\\'s C:\\\\", 256));

    const QByteArray report =
        BuildBadIpReport(3, "5.6.7.8", EscapeForServer("메모'")).value_or("");
    // 12 header bytes, two 4-byte fields and the 8192-byte text: 8212, or 0x2014.
    ASSERT_EQ(report.size(), 8212);
    EXPECT_EQ(report.left(20), FromHex("14200000 1a000000 01000000 03000000 05060708"));
    EXPECT_EQ(report.mid(20), Padded(FromHex("b8deb8f0 5c27"), 8192));
}

// Unlike the login texts, memos and reports are refused when too long. The limit applies to the
// escaped bytes and leaves one for the terminator: 255 of 256 and 8191 of 8192 are the last sizes
// accepted.
TEST(SessionFrames, TextsThatDoNotFitTheirFieldGiveNoFrameRatherThanACutOne) {
    // 127 apostrophes escape to 254 bytes, 128 to 256.
    const QByteArray fits = EscapeForServer(QString(127, u'\'')) + "x";
    ASSERT_EQ(fits.size(), 255);
    EXPECT_EQ(BuildMemoSave(1, fits).value_or("").mid(16), Padded(fits, 256));
    EXPECT_FALSE(BuildMemoSave(1, EscapeForServer(QString(128, u'\''))));

    EXPECT_TRUE(BuildBadIpReport(0, "1.2.3.4", QByteArray(8191, 'r')));
    EXPECT_FALSE(BuildBadIpReport(0, "1.2.3.4", QByteArray(8192, 'r')));
}

TEST(SessionFrames, FrameLengthLimits) {
    EXPECT_FALSE(IsValidFrameLength(0));
    EXPECT_FALSE(IsValidFrameLength(11));
    EXPECT_TRUE(IsValidFrameLength(12));
    EXPECT_TRUE(IsValidFrameLength(491532));
    EXPECT_FALSE(IsValidFrameLength(491533));
    EXPECT_FALSE(IsValidFrameLength(0xFFFFFFFFu));
    // The length word says 13, but only the 12 header bytes are there.
    EXPECT_FALSE(SessionMessage::FromFrame(FromHex("0d000000 0c000000 00000000")));  // short
}

TEST(SessionParsing, ListsMustHoldTheirEntries) {
    struct Case {
        const char* name;
        int serviceType;
        quint32 arg;
        int bodySize;
        bool accepted;
    };
    // A fixed entry takes 272 bytes and a dynamic one 68, hence 816 and 204 for three. The count
    // 0xFFFFFFFF times 272 would be -272 in signed 32-bit arithmetic and seem to fit, so the size
    // needed has to be worked out in a wider type or by division.
    const Case cases[] = {
        {"fixed, 3 entries in 816 bytes", 1, 3, 816, true},
        {"fixed, 3 entries in 815 bytes", 1, 3, 815, false},
        {"dynamic, 3 entries in 204 bytes", 2, 3, 204, true},
        {"dynamic, 3 entries in 203 bytes", 2, 3, 203, false},
        {"fixed, trailing bytes ignored", 1, 1, 300, true},
        {"empty list", 1, 0, 0, true},
        {"count that overflows 32 bits", 1, 0xFFFFFFFFu, 816, false},
        {"dynamic count that overflows", 2, 0x4000000u, 204, false},
    };
    for (const Case& c : cases) {
        const auto list =
            ParseIpListEntries(Message(10, c.arg, QByteArray(c.bodySize, '\0')), c.serviceType);
        ASSERT_EQ(list.has_value(), c.accepted) << c.name;
        if (!list) continue;
        const qsizetype entries = c.serviceType == 2 ? list->dynamic.size() : list->fixed.size();
        EXPECT_EQ(entries, static_cast<qsizetype>(c.arg)) << c.name;
        // Only the list that belongs to the service type may be filled.
        EXPECT_TRUE(c.serviceType == 2 ? list->fixed.isEmpty() : list->dynamic.isEmpty()) << c.name;
    }
}

TEST(SessionParsing, FixedAndDynamicEntries) {
    // One entry is address, slot, state and days left, four bytes each, then a 256-byte name: 272
    // in all. ffffffff has to read as -1 day, so that field is signed while state is not. The
    // second entry, nearly all zero, shows that the stride is right and that an empty name is
    // accepted.
    const QByteArray fixed = FromHex("01020304 05000000 02000000 ffffffff") +
                             Padded(FromHex("b1e8c3b6bcf65043"), 256) +
                             FromHex("0a000001 00000000") + QByteArray(264, '\0');
    const auto entries = ParseFixedIpEntries(Message(10, 2, fixed));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2);
    EXPECT_EQ((*entries)[0].address, "1.2.3.4");
    EXPECT_EQ((*entries)[0].slot, 5);
    EXPECT_EQ((*entries)[0].state, 2u);
    EXPECT_EQ((*entries)[0].daysLeft, -1);
    EXPECT_EQ((*entries)[0].pcName, "김철수PC");
    EXPECT_EQ((*entries)[1].address, "10.0.0.1");
    EXPECT_EQ((*entries)[1].pcName, "");

    // 64 different byte values, so a block that is shifted or cut cannot compare equal.
    QByteArray opaque;
    for (int i = 0; i < 64; ++i) opaque.append(static_cast<char>(i + 1));
    const auto dynamic = ParseDynamicIpEntries(Message(31, 1, opaque + FromHex("c0a80101")));
    ASSERT_TRUE(dynamic);
    ASSERT_EQ(dynamic->size(), 1);
    EXPECT_EQ((*dynamic)[0].opaque, opaque);
    EXPECT_EQ((*dynamic)[0].address, "192.168.1.1");
}

// Short bodies are tolerated for these single-value messages, in contrast to lists and counted
// texts: the bytes that did arrive count and the rest read as zero, so 01 02 becomes 1.2.0.0.
TEST(SessionParsing, MissingBodyBytesReadAsZero) {
    EXPECT_EQ(ParseAddress(Message(12, 0, {})), "0.0.0.0");
    EXPECT_EQ(ParseAddress(Message(16, 0, FromHex("0102"))), "1.2.0.0");
    EXPECT_EQ(ParseExpiry(Message(9, 0, {})), 0);
    EXPECT_EQ(ParseExpiry(Message(9, 0, FromHex("00e1f50500000000"))), 100000000);
    const auto notice = ParseAddressNotice(Message(14, 0, FromHex("05060708")));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->address, "5.6.7.8");
    EXPECT_EQ(notice->pcName, "");
}

// The word after the address counts the bytes of the name. It has to pass two checks: 9 is more
// than the 8 bytes present, while 256 bytes are all present but exceed the limit of 255.
TEST(SessionParsing, CountedTextsMustFitTheBodyAndTheirLimit) {
    const QByteArray name = FromHex("b1e8c3b6bcf65043");
    const auto ok = ParseAddressNotice(Message(15, 0, FromHex("05060708 08000000") + name));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->pcName, "김철수PC");

    EXPECT_FALSE(ParseAddressNotice(Message(15, 0, FromHex("05060708 09000000") + name)));
    EXPECT_FALSE(ParseAddressNotice(Message(15, 0, FromHex("05060708 ffffffff") + name)));
    EXPECT_FALSE(
        ParseAddressNotice(Message(15, 0, FromHex("05060708 00010000") + QByteArray(256, 'a'))));
    EXPECT_TRUE(
        ParseAddressNotice(Message(15, 0, FromHex("05060708 ff000000") + QByteArray(255, 'a'))));
}

// Arg says how many addresses come first, so the position of the name's length word depends on it:
// with two addresses it is at body offset 8.
TEST(SessionParsing, PcNoticesReadTheNameAfterTheAddresses) {
    const auto notice =
        ParsePcNotice(Message(17, 2, FromHex("01020304 05060708 03000000") + QByteArray("PC9")));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->addresses, QStringList({"1.2.3.4", "5.6.7.8"}));
    EXPECT_EQ(notice->pcName, "PC9");
    EXPECT_FALSE(ParsePcNotice(Message(18, 3, FromHex("01020304 05060708"))));  // Arg too large
    // One address is fine here, but the name claims 4 bytes and has 3.
    EXPECT_FALSE(ParsePcNotice(Message(18, 1, FromHex("01020304 04000000") + QByteArray("PC9"))));

    const auto reported = ParseAddressList(Message(25, 1, FromHex("09090909")));
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, QStringList({"9.9.9.9"}));
    EXPECT_FALSE(ParseAddressList(Message(25, 2, FromHex("09090909"))));
}

TEST(SessionParsing, MemoEntries) {
    const auto memos =
        ParseMemoEntries(Message(28, 1, FromHex("03000000") + Padded(FromHex("b8deb8f0"), 256)));
    ASSERT_TRUE(memos);
    ASSERT_EQ(memos->size(), 1);
    EXPECT_EQ((*memos)[0].slot, 3);
    EXPECT_EQ((*memos)[0].memo, "메모");
    // An entry is a 4-byte slot and a 256-byte text, so two need 520 bytes and 260 hold just one.
    EXPECT_FALSE(ParseMemoEntries(Message(28, 2, QByteArray(260, '\0'))));
}

// The code is at 0, the product at 4, the user at 24 and the text at 124, together 380 bytes. The
// code is a signed little-endian word: -691 is 0xFFFFFD4D.
TEST(FailureDatagramLayout, FieldsAtTheirOffsets) {
    const QByteArray d = BuildFailureDatagram(-691, "NUV@kim", "TARVO_MANAGE_SOCKET_CREATE_FAIL");
    ASSERT_EQ(d.size(), 380);
    EXPECT_EQ(d.left(4), FromHex("4dfdffff"));
    EXPECT_EQ(d.mid(4, 20), Padded("NUV", 20));
    EXPECT_EQ(d.mid(24, 100), Padded("NUV@kim", 100));
    EXPECT_EQ(d.mid(124), Padded("TARVO_MANAGE_SOCKET_CREATE_FAIL", 256));

    // Overlong texts are cut here and not refused, to 99 and 255 bytes, so each field keeps its
    // closing zero and the datagram its size.
    const QByteArray longText = BuildFailureDatagram(0, QString(150, u'u'), QString(300, u't'));
    ASSERT_EQ(longText.size(), 380);
    EXPECT_EQ(longText.mid(24, 100), Padded(QByteArray(99, 'u'), 100));
    EXPECT_EQ(longText.mid(124), Padded(QByteArray(255, 't'), 256));
}

}  // namespace
}  // namespace nuv::test
