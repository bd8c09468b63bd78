/*
 * Splits a byte stream into length-prefixed bodies and builds such frames. Append adds bytes as
 * they arrive; TakeFrame is then called until it stops giving Frame, since one read may hold
 * several.
 */
#include "tunnelproto/TunnelFrameReader.h"

#include <QtEndian>

namespace nuv::tunnelproto {

void TunnelFrameReader::Append(const QByteArray& bytes) {
    if (failed_) return;
    // Drop what was read before growing the buffer, so it holds at most one frame and a read.
    if (at_ > 0) {
        bytes_.remove(0, at_);
        at_ = 0;
    }
    bytes_.append(bytes);
}

TunnelFrameReader::Next TunnelFrameReader::TakeFrame(QByteArray& body) {
    if (failed_) return Next::BadLength;
    if (Buffered() < kFrameLengthSize) return Next::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(bytes_.constData() + at_);
    // Checked before waiting for the body, so an oversized length is refused without buffering
    // what it announces.
    if (length == 0 || length > kMaxFrameBody) {
        failed_ = true;
        badLength_ = length;
        bytes_.clear();
        at_ = 0;
        return Next::BadLength;
    }
    // The position stays put, so the next call reads the same length word again; a 5-byte body
    // needs 9 bytes buffered.
    if (Buffered() < kFrameLengthSize + static_cast<qsizetype>(length)) return Next::NeedMore;
    body = bytes_.mid(at_ + kFrameLengthSize, length);
    at_ += kFrameLengthSize + length;
    if (at_ == bytes_.size()) {
        bytes_.clear();
        at_ = 0;
    }
    return Next::Frame;
}

QByteArray FrameOf(const QByteArray& body) {
    QByteArray frame(kFrameLengthSize, Qt::Uninitialized);
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), frame.data());
    frame += body;
    return frame;
}

}  // namespace nuv::tunnelproto
