// The session stream as the client receives it: bytes arrive in pieces of any size, are cut
// into frames by their length words, and every frame goes through every body parser.
// Input: one steering byte (bit 0: dynamic-IP product; the rest: the piece size), then the
// stream.
#include "session/SessionCodec.h"
#include "session/SessionFrameBuffer.h"
#include "support/FuzzInput.h"

using namespace nuv;

namespace {

template <typename List>
void CheckCount(const std::optional<List>& list, const SessionMessage& m, qint64 recordSize) {
    if (!list) return;
    FUZZ_CHECK(static_cast<quint32>(list->size()) == m.Arg);
    FUZZ_CHECK(static_cast<qint64>(m.Arg) * recordSize <= m.body.size());
}

void ParseEveryBody(const SessionMessage& m, int serviceType) {
    FUZZ_CHECK(IsValidFrameLength(m.Length));
    FUZZ_CHECK(m.Length == static_cast<quint32>(kFrameHeaderSize + m.body.size()));

    CheckCount(ParseFixedIpEntries(m), m, kFixedIpEntrySize);
    CheckCount(ParseDynamicIpEntries(m), m, kDynamicIpEntrySize);
    CheckCount(ParseAddressList(m), m, 4);
    CheckCount(ParseMemoEntries(m), m, kMemoEntrySize);
    if (const auto list = ParseIpListEntries(m, serviceType))
        FUZZ_CHECK(static_cast<quint32>(list->fixed.size() + list->dynamic.size()) == m.Arg);
    if (const auto notice = ParsePcNotice(m)) {
        FUZZ_CHECK(static_cast<quint32>(notice->addresses.size()) == m.Arg);
        FUZZ_CHECK(notice->pcName.size() <= kMaxCountedTextLength);
    }
    if (const auto notice = ParseAddressNotice(m))
        FUZZ_CHECK(notice->pcName.size() <= kMaxCountedTextLength);
    FUZZ_CHECK(!ParseAddress(m).isEmpty());
    ParseExpiry(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const uint8_t steer = in.Byte();
    const int serviceType = (steer & 1) ? 2 : 1;
    const qsizetype piece = (steer >> 1) + 1;
    const QByteArray stream = in.Rest();

    SessionFrameBuffer buffer;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        buffer.Append(stream.mid(at, piece));
        for (;;) {
            const SessionFrameBuffer::Next next = buffer.Peek();
            // The client drops the connection here: nothing after a bad length word is a frame.
            if (next == SessionFrameBuffer::Next::BadLength) return 0;
            if (next == SessionFrameBuffer::Next::NeedMore) break;
            ParseEveryBody(buffer.Take(), serviceType);
        }
    }
    return 0;
}
