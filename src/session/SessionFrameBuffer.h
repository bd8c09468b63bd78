#pragma once

#include <QByteArray>

#include "session/SessionCodec.h"

namespace nuv {

// The bytes of the session stream as they arrive, cut into whole frames. The stream gives no
// other boundary than each frame's length word, so a length word that no frame can have ends
// the stream's usefulness: nothing after it can be found again.
class SessionFrameBuffer {
public:
    enum class Next {
        NeedMore,   // the frame at the front is not complete yet (or nothing is there)
        Frame,      // a whole frame is at the front
        BadLength,  // the front's length word is outside what the receiving record holds
    };

    void Append(const QByteArray& bytes) { bytes_.append(bytes); }
    Next Peek() const;
    // Removes the whole frame at the front; only after Peek() said Frame.
    SessionMessage Take();

    bool IsEmpty() const { return bytes_.isEmpty(); }
    qsizetype Size() const { return bytes_.size(); }
    void Clear() { bytes_.clear(); }

private:
    QByteArray bytes_;
};

}  // namespace nuv
