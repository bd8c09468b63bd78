// The tunnel service's input as it reads it from a peer: bytes in pieces of any size, cut into
// frames by their length words, every body decoded as a request and (for the client's side)
// as an event. A body that decodes must encode back to the same bytes, and a request that comes
// out must pass every field rule.
// Input: one steering byte (the piece size), then the stream.
#include "support/FuzzInput.h"
#include "tunnelproto/TunnelCodec.h"
#include "tunnelproto/TunnelFieldRules.h"
#include "tunnelproto/TunnelFrameReader.h"

using namespace nuv::tunnelproto;

namespace {

void CheckBody(const QByteArray& body) {
    FUZZ_CHECK(body.size() >= 1 && body.size() <= static_cast<qsizetype>(kMaxFrameBody));
    const RequestDecoding request = DecodeRequest(body);
    if (request.request) {
        FUZZ_CHECK(request.code == AnswerCode::Ok);
        FUZZ_CHECK(!FieldProblem(*request.request));
        FUZZ_CHECK(EncodeRequest(*request.request) == body);
    } else {
        FUZZ_CHECK(request.code != AnswerCode::Ok);
    }
    const EventDecoding event = DecodeEvent(body);
    if (event.event) FUZZ_CHECK(EncodeEvent(*event.event) == body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nuv::fuzz::FuzzInput in(data, size);
    const qsizetype piece = in.Byte() + 1;
    const QByteArray stream = in.Rest();

    TunnelFrameReader reader;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.Append(stream.mid(at, piece));
        QByteArray body;
        for (;;) {
            const TunnelFrameReader::Next next = reader.TakeFrame(body);
            if (next == TunnelFrameReader::Next::NeedMore) break;
            // The service closes the connection here: nothing after it is a frame.
            if (next == TunnelFrameReader::Next::BadLength) return 0;
            CheckBody(body);
        }
        // The reader never holds more than one frame and one piece.
        FUZZ_CHECK(reader.Buffered() <= kFrameLengthSize + kMaxFrameBody + piece);
    }
    return 0;
}
