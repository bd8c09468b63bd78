/*
 * Checks how TunnelFrameReader cuts a byte stream into bodies, each behind a four-byte length.
 * Bytes enter through Append in pieces of any size, and TakeFrame is repeated until it returns
 * something other than Frame, because one piece may complete several bodies. A length of zero or
 * above kMaxFrameBody ends the stream for that reader.
 */
#include "tunnelproto/TunnelFrameReader.h"

#include <gtest/gtest.h>

using namespace nuv::tunnelproto;

namespace {

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// Stops alike at NeedMore and BadLength, so it suits only streams whose lengths are good.
std::vector<QByteArray> TakeAll(TunnelFrameReader& reader) {
    std::vector<QByteArray> bodies;
    QByteArray body;
    while (reader.TakeFrame(body) == TunnelFrameReader::Next::Frame) bodies.push_back(body);
    return bodies;
}

}  // namespace

TEST(TunnelFrameReader, FrameOfPutsABigEndianLengthBeforeTheBody) {
    EXPECT_EQ(FrameOf(Hex("0121")), Hex("000000020121"));
}

TEST(TunnelFrameReader, FramesSplitAtEveryByteComeOutWhole) {
    const QByteArray stream = Hex("000000020121" "00000003012000" "000000020122");
    TunnelFrameReader reader;
    std::vector<QByteArray> bodies;
    // Single bytes split the length words too, not just the bodies.
    for (const char byte : stream) {
        reader.Append(QByteArray(1, byte));
        for (const QByteArray& body : TakeAll(reader)) bodies.push_back(body);
    }
    EXPECT_EQ(bodies, (std::vector<QByteArray>{Hex("0121"), Hex("012000"), Hex("0122")}));
    EXPECT_EQ(reader.Buffered(), 0);
}

TEST(TunnelFrameReader, HoldsAPartialFrameUntilItsLastByte) {
    TunnelFrameReader reader;
    reader.Append(Hex("0000000501020304"));
    QByteArray body;
    EXPECT_EQ(reader.TakeFrame(body), TunnelFrameReader::Next::NeedMore);
    // The fifth body byte arrives with three bytes of the next length. The frame comes out, and
    // those three are too few to be read as a length.
    reader.Append(Hex("05" "000000"));
    EXPECT_EQ(reader.TakeFrame(body), TunnelFrameReader::Next::Frame);
    EXPECT_EQ(body, Hex("0102030405"));
    EXPECT_EQ(reader.TakeFrame(body), TunnelFrameReader::Next::NeedMore);
}

TEST(TunnelFrameReader, TheLargestBodyIsAFrame) {
    TunnelFrameReader reader;
    reader.Append(FrameOf(QByteArray(kMaxFrameBody, 'x')));
    QByteArray body;
    ASSERT_EQ(reader.TakeFrame(body), TunnelFrameReader::Next::Frame);
    EXPECT_EQ(body.size(), kMaxFrameBody);
}

TEST(TunnelFrameReader, ImpossibleLengthsStopTheStreamForGood) {
    struct Case {
        const char* name;
        QByteArray stream;
        quint32 length;
    };
    // The 16 MiB case has only 64 body bytes: the length alone must decide, without waiting for
    // the rest.
    const Case cases[] = {
        {"zero", Hex("00000000" "000000020121"), 0},
        {"one above the bound", Hex("00010001"), kMaxFrameBody + 1},
        {"16 MiB", Hex("01000000") + QByteArray(64, 'x'), 16u << 20},
        {"all ones", Hex("ffffffff"), 0xffffffffu},
        {"after a good frame", Hex("000000020121" "00000000"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelFrameReader reader;
        reader.Append(c.stream);
        QByteArray body;
        TunnelFrameReader::Next next;
        while ((next = reader.TakeFrame(body)) == TunnelFrameReader::Next::Frame) {}
        EXPECT_EQ(next, TunnelFrameReader::Next::BadLength);
        EXPECT_EQ(reader.BadLengthWord(), c.length);
        // Good frames after a bad length are never read: they could be anything.
        reader.Append(Hex("000000020121"));
        EXPECT_EQ(reader.TakeFrame(body), TunnelFrameReader::Next::BadLength);
        // Bytes appended after the bad length are dropped, so a peer that keeps sending cannot
        // make the buffer grow.
        EXPECT_EQ(reader.Buffered(), 0);
    }
}
