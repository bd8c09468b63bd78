/*
 * Pins the tunnel protocol's wire format from both sides. Encoders are compared with bytes written
 * out by hand, so a mistake made alike in encoder and decoder still shows, and round trips then
 * check that decoding gives back what was encoded. Bodies are also assembled by hand from Hex, Str
 * and OpenVpnBody to carry contents that no valid message has. Each such body must yield no
 * message at all, and a bad request must also get its exact answer code and a reason naming the
 * trouble.
 */
#include "tunnelproto/TunnelCodec.h"

#include <gtest/gtest.h>

#include "tunnelproto/TunnelFieldRules.h"

using namespace nuv::tunnelproto;

namespace {

// QByteArray::fromHex reads two digits per byte, and adjacent literals join before the call, so
// callers split the digits at field borders purely for reading.
QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// A protocol string: u16 length, then the bytes as given.
QByteArray Str(const QByteArray& bytes) {
    // The length goes high byte first: 254 bytes give 00 fe and 300 give 01 2c. Nothing is checked
    // here, so a string that breaks the field rules can still be framed properly, which keeps a
    // refusal about its content and not its length.
    QByteArray out(2, '\0');
    out[0] = static_cast<char>(bytes.size() >> 8);
    out[1] = static_cast<char>(bytes.size() & 0xff);
    return out + bytes;
}

// Version 01 and type 10, then the four strings in wire order. Raw bytes are taken instead of an
// OpenVpnUp because its QString fields could not hold broken UTF-8.
QByteArray OpenVpnBody(const QByteArray& server, const QByteArray& shaper, const QByteArray& user,
                       const QByteArray& password) {
    return Hex("0110") + Str(server) + Str(shaper) + Str(user) + Str(password);
}

}  // namespace

// The bytes as the protocol's description gives them, written out by hand.
TEST(TunnelCodec, RequestsEncodeToTheDocumentedBytes) {
    // The shaper travels as decimal text, not as a number: "131072" is length 0006 and six digit
    // characters.
    EXPECT_EQ(EncodeRequest(OpenVpnUp{"10.0.0.1", "131072", "kim", "pw"}),
              Hex("0110" "000831302e302e302e31" "0006313331303732" "00036b696d" "00027077"));
    // An empty string is still a field. The empty password becomes the length 0000, and leaving it
    // out would read as a missing field.
    EXPECT_EQ(EncodeRequest(PptpUp{"vpn.example", "kim", ""}),
              Hex("0111" "000b76706e2e6578616d706c65" "00036b696d" "0000"));
    EXPECT_EQ(EncodeRequest(L2tpUp{"a", "b", "c", true}),
              Hex("0112" "000161" "000162" "000163" "01"));
    EXPECT_EQ(EncodeRequest(Down{}), Hex("0120"));
    EXPECT_EQ(EncodeRequest(Status{}), Hex("0121"));
    EXPECT_EQ(EncodeRequest(ResetSiteConnections{}), Hex("0122"));
    // The enable flag comes first and allowLan second, one byte each. Different values here would
    // expose a swap of the two.
    EXPECT_EQ(EncodeRequest(Guard{true, false}), Hex("0123" "01" "00"));
    // The frame's four-byte length counts the body alone, so the two bytes 01 21 are preceded by
    // 2, not 6.
    EXPECT_EQ(RequestFrame(Status{}), Hex("00000002" "0121"));
}

TEST(TunnelCodec, EventsEncodeToTheDocumentedBytes) {
    // The answer repeats the type of the request it belongs to, here 0x10, in one byte. The code
    // follows in four bytes, and the text last.
    EXPECT_EQ(EncodeEvent(Answer{0x10, AnswerCode::Busy, "busy"}),
              Hex("0180" "10" "00000006" "000462757379"));
    EXPECT_EQ(EncodeEvent(OvpnEvent{5}), Hex("0181" "00000005"));
    // Both numbers take four bytes, high byte first: 8192 is 0x2000 and 691 is 0x2b3.
    EXPECT_EQ(EncodeEvent(RasEvent{8192, 691}), Hex("0182" "00002000" "000002b3"));
    EXPECT_EQ(EncodeEvent(TunnelAddress{"10.8.0.6"}), Hex("0183" "0008" "31302e382e302e36"));
    EXPECT_EQ(EncodeEvent(TunnelEnded{0, "x"}), Hex("0184" "00000000" "000178"));
    // State, protocol and flag take one byte each, then come the address and two eight-byte
    // counters. The second counter is 2^32, which would turn into 0 if it were cut to 32 bits.
    EXPECT_EQ(EncodeEvent(StatusReport{TunnelState::Up, TunnelProtocol::OpenVpn, true, "1.2.3.4",
                                       1, 0x100000000ULL}),
              Hex("0185" "02" "02" "01" "0007312e322e332e34" "0000000000000001"
                  "0000000100000000"));
}

TEST(TunnelCodec, EveryMessageSurvivesARoundTrip) {
    // The values are those most easily lost on the way: text beyond ASCII, an emoji that needs two
    // UTF-16 units, quotes, a backslash and a blank, an empty shaper and the largest one, and both
    // settings of the flags.
    const Request requests[] = {
        OpenVpnUp{"vpn-1.example.com", "", QString::fromUtf8("김철수"), "p\"w\\ d"},
        OpenVpnUp{"1.2.3.4", "4294967295", "u", QString::fromUtf8("비밀😀")},
        PptpUp{"1.2.3.4", "u", "p"},
        L2tpUp{"1.2.3.4", "u", "p", false},
        L2tpUp{"1.2.3.4", "u", "p", true},
        Down{},
        Status{},
        ResetSiteConnections{},
        Guard{true, true},
        Guard{false, false},
    };
    for (const Request& request : requests) {
        const RequestDecoding decoded = DecodeRequest(EncodeRequest(request));
        // An assertion that ends the test, since the next line dereferences the optional.
        ASSERT_TRUE(decoded.request) << decoded.problem.toStdString();
        EXPECT_EQ(*decoded.request, request);
        // The decoder reports the type byte separately from the request, and it has to agree with
        // the alternative that was decoded.
        EXPECT_EQ(decoded.type, static_cast<quint8>(TypeOf(request)));
    }
    // The empty address in the status report is legal, while a TunnelAddress event with an empty
    // address is refused in BadEventBodiesAreRefused. The last counter has all 64 bits set.
    const Event events[] = {
        Answer{0x22, AnswerCode::NotYourTunnel, QString::fromUtf8("ß")},
        OvpnEvent{16},
        RasEvent{1, 2},
        TunnelAddress{"255.255.255.255"},
        TunnelEnded{629, "hang-up"},
        StatusReport{TunnelState::GoingDown, TunnelProtocol::L2tp, false, "", 0, ~0ULL},
    };
    for (const Event& event : events) {
        const EventDecoding decoded = DecodeEvent(EncodeEvent(event));
        ASSERT_TRUE(decoded.event) << decoded.problem.toStdString();
        EXPECT_EQ(*decoded.event, event);
    }
}

// The character 한 is one UTF-16 unit but three bytes in UTF-8, so the expected text shows that the
// limit counts characters and not encoded bytes.
TEST(TunnelCodec, EventTextsAreCutToTheirLimitSoTheyStillDecode) {
    const Answer longAnswer{0x21, AnswerCode::Ok, QString(5000, u'한')};
    const EventDecoding decoded = DecodeEvent(EncodeEvent(longAnswer));
    ASSERT_TRUE(decoded.event);
    EXPECT_EQ(std::get<Answer>(*decoded.event).text, QString(kMaxTextLength, u'한'));
}

// Each bad request body, with the answer code it gets and a word the reason must contain.
TEST(TunnelCodec, BadRequestBodiesAreRefusedWithTheirCode) {
    // The cases below lengthen or cut this body. It ends in 00 02 70 77 for "pw": without the last
    // three bytes half a length is left, and without the last one a length of 2 with a single byte
    // behind it. Both must be reported as a missing password.
    const QByteArray good = OpenVpnBody("1.2.3.4", "", "kim", "pw");
    struct Case {
        const char* name;
        QByteArray body;
        AnswerCode code;
        const char* reason;
    };
    // Malformed means the body cannot be split into its fields or a string is not UTF-8, and
    // InvalidValue that a readable field breaks its rule. So the byte ff in a user is Malformed,
    // but a NUL in a password is InvalidValue; that literal needs its explicit size 3, or it would
    // end at the NUL. The shaper has two separate bounds: 4294967296 has a permitted ten digits
    // but is too large, and 00000000001 is only 1 but has eleven digits.
    const Case cases[] = {
        {"one byte", Hex("01"), AnswerCode::Malformed, "version"},
        {"version 2", Hex("0221"), AnswerCode::UnsupportedVersion, "version 2"},
        {"version 0", Hex("0010") + good.mid(2), AnswerCode::UnsupportedVersion, "version 0"},
        {"unknown type", Hex("0124"), AnswerCode::UnknownRequest, "0x24"},
        {"guard without its lan flag", Hex("012301"), AnswerCode::Malformed, "allowLan: missing"},
        {"guard flag 2", Hex("01230201"), AnswerCode::Malformed, "enable"},
        {"an event type sent as a request", Hex("0180"), AnswerCode::UnknownRequest, "0x80"},
        {"status with a field", Hex("012100"), AnswerCode::Malformed, "after the last field"},
        {"down with an extra string", Hex("0120") + Str("/tmp/other.ovpn"),
         AnswerCode::Malformed, "after the last field"},
        {"openvpn with a fifth field", good + Str("--plugin"), AnswerCode::Malformed,
         "after the last field"},
        {"truncated in a length", good.left(good.size() - 3), AnswerCode::Malformed,
         "password: missing"},
        {"truncated in a string", good.left(good.size() - 1), AnswerCode::Malformed,
         "password: missing"},
        {"no fields", Hex("0110"), AnswerCode::Malformed, "server: missing"},
        {"l2tp without its flag", Hex("0112") + Str("a") + Str("b") + Str("c"),
         AnswerCode::Malformed, "usePreSharedKey: missing"},
        {"l2tp flag 2", Hex("0112") + Str("a") + Str("b") + Str("c") + Hex("02"),
         AnswerCode::Malformed, "usePreSharedKey"},
        {"bad UTF-8", OpenVpnBody("1.2.3.4", "", "k\xffm", "pw"), AnswerCode::Malformed,
         "user: not UTF-8"},
        {"overlong UTF-8", OpenVpnBody("1.2.3.4", "", "k\xc0\xafm", "pw"), AnswerCode::Malformed,
         "user"},
        {"surrogate in UTF-8", OpenVpnBody("1.2.3.4", "", "u", "\xed\xa0\x80"),
         AnswerCode::Malformed, "password"},
        {"cut UTF-8", OpenVpnBody("1.2.3.4", "", "u", "\xea\xb9"), AnswerCode::Malformed,
         "password"},
        // The field rules.
        {"empty server", OpenVpnBody("", "", "kim", "pw"), AnswerCode::InvalidValue, "server"},
        {"server with a blank", OpenVpnBody("1.2.3.4 --up x", "", "kim", "pw"),
         AnswerCode::InvalidValue, "server"},
        {"server with a newline", OpenVpnBody("a\nremote b", "", "kim", "pw"),
         AnswerCode::InvalidValue, "server"},
        {"server that is an option", OpenVpnBody("--config", "", "kim", "pw"),
         AnswerCode::InvalidValue, "server"},
        {"server of 254 characters", OpenVpnBody(QByteArray(254, 'a'), "", "kim", "pw"),
         AnswerCode::InvalidValue, "server"},
        {"server of 300 characters", OpenVpnBody(QByteArray(300, 'a'), "", "kim", "pw"),
         AnswerCode::InvalidValue, "server"},
        {"server with a slash", OpenVpnBody("/etc/passwd", "", "kim", "pw"),
         AnswerCode::InvalidValue, "server"},
        {"server in another script", OpenVpnBody("서버", "", "kim", "pw"),
         AnswerCode::InvalidValue, "server"},
        {"shaper with letters", OpenVpnBody("1.2.3.4", "10k", "kim", "pw"),
         AnswerCode::InvalidValue, "shaper"},
        {"negative shaper", OpenVpnBody("1.2.3.4", "-1", "kim", "pw"), AnswerCode::InvalidValue,
         "shaper"},
        {"shaper above 32 bits", OpenVpnBody("1.2.3.4", "4294967296", "kim", "pw"),
         AnswerCode::InvalidValue, "shaper"},
        {"shaper of 11 digits", OpenVpnBody("1.2.3.4", "00000000001", "kim", "pw"),
         AnswerCode::InvalidValue, "shaper"},
        {"shaper with a blank", OpenVpnBody("1.2.3.4", " 1", "kim", "pw"),
         AnswerCode::InvalidValue, "shaper"},
        {"empty user", OpenVpnBody("1.2.3.4", "", "", "pw"), AnswerCode::InvalidValue, "user"},
        {"user with a newline", OpenVpnBody("1.2.3.4", "", "kim\npassword x", "pw"),
         AnswerCode::InvalidValue, "user"},
        {"user with DEL", OpenVpnBody("1.2.3.4", "", "kim\x7f", "pw"), AnswerCode::InvalidValue,
         "user"},
        {"user of 257 characters", OpenVpnBody("1.2.3.4", "", QByteArray(257, 'u'), "pw"),
         AnswerCode::InvalidValue, "user"},
        {"password with NUL", OpenVpnBody("1.2.3.4", "", "kim", QByteArray("p\0w", 3)),
         AnswerCode::InvalidValue, "password"},
        {"password of 257 characters", OpenVpnBody("1.2.3.4", "", "kim", QByteArray(257, 'p')),
         AnswerCode::InvalidValue, "password"},
        {"pptp server with a blank", Hex("0111") + Str("a b") + Str("u") + Str("p"),
         AnswerCode::InvalidValue, "server"},
        {"l2tp user with a tab", Hex("0112") + Str("a") + Str("u\t") + Str("p") + Hex("00"),
         AnswerCode::InvalidValue, "user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestDecoding decoded = DecodeRequest(c.body);
        // A refusal leaves no partly filled request behind that a caller could act on.
        EXPECT_FALSE(decoded.request);
        EXPECT_EQ(decoded.code, c.code);
        // Only a part of the reason is compared, so its wording may change as long as it still
        // names the field or the cause.
        EXPECT_TRUE(decoded.problem.contains(QLatin1StringView(c.reason)))
            << decoded.problem.toStdString();
    }
}

TEST(TunnelCodec, FieldLimitsAdmitTheirLargestValues) {
    // The emoji is one character in two UTF-16 units, so this user has kMaxUserLength characters
    // but a QString size one larger. It is admitted only if the rule counts whole characters.
    const QString user = QString(kMaxUserLength - 1, u'김') + QString::fromUtf8("😀");
    const Request request =
        OpenVpnUp{QString(kMaxServerLength, u'a'), "4294967295", user, QString(256, u'p')};
    const RequestDecoding decoded = DecodeRequest(EncodeRequest(request));
    ASSERT_TRUE(decoded.request) << decoded.problem.toStdString();
    // The largest 32-bit value parses, and one more is refused in the cases above. An empty shaper
    // is valid in a request but has no value, hence nullopt and not 0.
    EXPECT_EQ(ShaperValue("4294967295"), 4294967295u);
    EXPECT_EQ(ShaperValue(""), std::nullopt);
}

TEST(TunnelCodec, BadEventBodiesAreRefused) {
    // Most bodies differ from a valid event in one place. The second is a whole answer under
    // version 2, and 0x86 follows the highest event type used here. An address of 16 characters is
    // one longer than 255.255.255.255. The four status reports have, in turn, a state of 4, a
    // protocol of 4, a flag of 2 and a last counter of seven bytes. The final text is the byte ff,
    // which is not UTF-8.
    const QByteArray cases[] = {
        Hex("01"),
        Hex("0280" "10" "00000000" "0000"),
        Hex("0186"),
        Hex("0180" "10" "0000000d" "0000"),                    // answer code unknown
        Hex("0180" "10" "00000000" "0000" "00"),               // trailing byte
        Hex("0183" "0000"),                                    // empty address
        Hex("0183" "0003" "612062"),                           // not an address
        Hex("0183" "0010" "31323334353637383930313233343536"),  // 16 characters
        Hex("0185" "04" "00" "00" "0000" "0000000000000000" "0000000000000000"),
        Hex("0185" "00" "04" "00" "0000" "0000000000000000" "0000000000000000"),
        Hex("0185" "00" "00" "02" "0000" "0000000000000000" "0000000000000000"),
        Hex("0185" "00" "00" "00" "0000" "0000000000000000" "00000000000000"),
        Hex("0184" "00000000" "0001" "ff"),
    };
    for (const QByteArray& body : cases) {
        // These cases have no names, so a failure shows the body itself.
        SCOPED_TRACE(body.toHex().toStdString());
        const EventDecoding decoded = DecodeEvent(body);
        EXPECT_FALSE(decoded.event);
        EXPECT_NE(decoded.code, AnswerCode::Ok);
    }
}
