#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace nuv::tunnelproto {

// The largest body a frame may carry. Every message of the protocol is far smaller; the bound
// keeps a peer from making the other side hold an unbounded amount of memory.
inline constexpr quint32 kMaxFrameBody = 65536;
inline constexpr qsizetype kFrameLengthSize = 4;

// Cuts a byte stream into whole frame bodies: each frame is a big-endian 32-bit length followed
// by that many bytes. A length of 0 or above kMaxFrameBody cannot be a frame, and since the
// length word is the only boundary the stream has, nothing after it can be trusted: the reader
// stops there for good.
class TunnelFrameReader {
public:
    enum class Next {
        NeedMore,   // no whole frame at the front yet
        Frame,      // `body` holds the next frame's body
        BadLength,  // the front's length word is 0 or too large; the stream is lost
    };

    void Append(const QByteArray& bytes);
    Next TakeFrame(QByteArray& body);

    // The length word that stopped the reader (0 while none did).
    quint32 BadLengthWord() const { return badLength_; }
    bool Failed() const { return failed_; }
    qsizetype Buffered() const { return bytes_.size() - at_; }

private:
    QByteArray bytes_;
    qsizetype at_ = 0;  // start of the first unread byte; the buffer is compacted lazily
    bool failed_ = false;
    quint32 badLength_ = 0;
};

// The frame that carries `body`: its length word, then the body.
QByteArray FrameOf(const QByteArray& body);

}  // namespace nuv::tunnelproto
