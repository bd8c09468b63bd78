/*
 * Looks at the front of the buffered stream to tell whether a whole frame is there, and hands it
 * out as a message.
 */
#include "session/SessionFrameBuffer.h"

#include <QtEndian>

namespace nuv {

namespace {

quint32 LengthWord(const QByteArray& bytes) {
    return qFromLittleEndian<quint32>(bytes.constData());
}

}  // namespace

SessionFrameBuffer::Next SessionFrameBuffer::Peek() const {
    if (bytes_.size() < 4) return Next::NeedMore;
    const quint32 length = LengthWord(bytes_);
    if (!IsValidFrameLength(length)) return Next::BadLength;
    return bytes_.size() >= static_cast<qsizetype>(length) ? Next::Frame : Next::NeedMore;
}

SessionMessage SessionFrameBuffer::Take() {
    const qsizetype length = LengthWord(bytes_);
    // Peek has already checked this length and the byte count, so FromFrame yields a message here.
    std::optional<SessionMessage> message = SessionMessage::FromFrame(bytes_.left(length));
    bytes_.remove(0, length);
    return *message;
}

}  // namespace nuv
