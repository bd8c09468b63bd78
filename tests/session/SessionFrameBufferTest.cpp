/*
 * Feeds SessionFrameBuffer bytes by hand and checks how it cuts a stream into messages. Append
 * adds bytes in pieces of any size, Peek tells whether a frame is complete, unfinished or has a
 * bad length, and Take removes the first one; the tests call Take only after Peek has answered
 * Frame.
 */
#include <gtest/gtest.h>

#include <QtEndian>

#include "session/SessionFrameBuffer.h"

namespace nuv::test {
namespace {

using Next = SessionFrameBuffer::Next;

QByteArray Word(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray Frame(quint32 type, quint32 arg, const QByteArray& body) {
    return Word(12 + body.size()) + Word(type) + Word(arg) + body;
}

TEST(SessionFrameBuffer, CutsFramesAsTheirBytesArrive) {
    // The first frame is 12 + 4 = 16 bytes long, so after 15 single bytes it must still be
    // incomplete.
    const QByteArray stream = Frame(16, 0, "\x01\x02\x03\x04") + Frame(7, 1, {});
    SessionFrameBuffer buffer;
    EXPECT_EQ(buffer.Peek(), Next::NeedMore);
    for (qsizetype i = 0; i < 15; ++i) {
        buffer.Append(stream.mid(i, 1));
        EXPECT_EQ(buffer.Peek(), Next::NeedMore) << "after byte " << i;
    }
    buffer.Append(stream.mid(15));  // the first frame's last byte and the whole second frame
    ASSERT_EQ(buffer.Peek(), Next::Frame);
    const SessionMessage first = buffer.Take();
    EXPECT_EQ(first.Length, 16u);
    EXPECT_EQ(first.Type, 16u);
    EXPECT_EQ(first.body, QByteArray("\x01\x02\x03\x04"));
    // Take must leave the bytes behind the first frame in place; no further Append is needed for
    // the second.
    ASSERT_EQ(buffer.Peek(), Next::Frame);
    const SessionMessage second = buffer.Take();
    EXPECT_EQ(second.Type, 7u);
    EXPECT_EQ(second.Arg, 1u);
    EXPECT_TRUE(second.body.isEmpty());
    EXPECT_TRUE(buffer.IsEmpty());
}

TEST(SessionFrameBuffer, LengthWordsOutsideTheReceivingRecordAreBad) {
    const struct {
        quint32 length;
        Next next;
    } cases[] = {
        {0, Next::BadLength},     {11, Next::BadLength},     {12, Next::Frame},
        {491532, Next::NeedMore}, {491533, Next::BadLength}, {0xFFFFFFFF, Next::BadLength},
    };
    for (const auto& c : cases) {
        SessionFrameBuffer buffer;
        // Only a header is supplied. Length 12 is therefore complete, 491532 is allowed but lacks
        // its body, and the others are rejected without waiting for more bytes.
        buffer.Append(Word(c.length) + Word(10) + Word(0));
        EXPECT_EQ(buffer.Peek(), c.next) << "length " << c.length;
    }
}

}  // namespace
}  // namespace nuv::test
