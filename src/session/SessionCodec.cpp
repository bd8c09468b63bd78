/*
 * Turns session messages into bytes and back. FrameWriter appends fields in wire order behind a
 * 12-byte header, and the builders return its finished frame. In the other direction FromFrame
 * checks and splits a frame, and the parsers read the body through BodyReader. Lists go through
 * ParseRecords, which compares the announced count with the body size before it reads a record.
 * Two kinds of short body are told apart: a list or counted text that does not fit is refused,
 * while a single fixed field reads its absent bytes as zero.
 */
#include "session/SessionCodec.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "platform/Ipv4Text.h"
#include "platform/TextCodec.h"

namespace nuv {
namespace {

// These offsets only feed the static_asserts in BuildLoginRequest; the writer places fields by the
// order of its calls.
constexpr int kParentIdOffset = 0;
constexpr int kUserIdOffset = 256;
constexpr int kTunnelAddressOffset = 512;
constexpr int kComputerNameOffset = 516;
constexpr int kTunnelProtocolOffset = 772;
constexpr int kDynamicFlagOffset = 776;
constexpr int kProductCodeOffset = 780;
constexpr int kLoginTextSize = 256;
constexpr int kProductCodeSize = 32;
constexpr int kMemoTextSize = 256;
constexpr int kPcNameSize = 256;
constexpr int kReasonTextSize = 8192;
// Each limit leaves one byte of its field for the terminating zero.
static_assert(kMaxMemoBytes + 1 == kMemoTextSize && kMaxReasonBytes + 1 == kReasonTextSize);

// Bytes of one code page 949 character starting with `lead`: every byte from 0x81 up leads
// a double-byte character.
int AnsiCharLength(char lead) {
    return static_cast<unsigned char>(lead) >= 0x81 ? 2 : 1;
}

// Builds one frame: the length word is written last, once the size is known.
class FrameWriter {
public:
    FrameWriter(SessionMessageType type, quint32 arg) {
        // Holds the place of the length word, which Finish overwrites.
        U32(0);
        U32(static_cast<quint32>(type));
        U32(arg);
    }
    void U32(quint32 value) {
        const quint32 le = qToLittleEndian(value);
        bytes_.append(reinterpret_cast<const char*>(&le), 4);
    }
    void I32(qint32 value) { U32(static_cast<quint32>(value)); }
    void Address(const QString& dotted) {
        // The value already has its bytes in network order, so it is copied as it lies in memory,
        // without the little-endian step of U32.
        const quint32 networkOrder = Ipv4FromText(dotted);
        bytes_.append(reinterpret_cast<const char*>(&networkOrder), 4);
    }
    // Zero-terminated and zero-padded; `ansi` must leave room for the terminator.
    void Fixed(const QByteArray& ansi, int size) {
        // This cut counts bytes and could split a character. Callers therefore pass text that
        // already fits: FixedText cuts it with AnsiFitting, and the memo and report builders
        // refuse longer input.
        const QByteArray text = ansi.left(size - 1);
        bytes_.append(text);
        bytes_.append(size - text.size(), '\0');
    }
    void FixedText(const QString& text, int size) { Fixed(AnsiFitting(text, size - 1), size); }
    QByteArray Finish() {
        // The length counts the header as well: a login request is 12 + 812 = 824 bytes.
        const quint32 le = qToLittleEndian(static_cast<quint32>(bytes_.size()));
        std::memcpy(bytes_.data(), &le, 4);
        return bytes_;
    }

private:
    QByteArray bytes_;
};

// Reads a body as the zero-filled record did: anything past the received bytes is zero.
class BodyReader {
public:
    explicit BodyReader(const QByteArray& body) : body_(body) {}
    qsizetype size() const { return body_.size(); }
    bool Holds(qint64 offset, qint64 length) const {
        return offset >= 0 && length >= 0 && offset + length <= body_.size();
    }
    // Copies what the body has and leaves the rest zero: 4 bytes at offset 4 of a 6-byte body give
    // 2 received bytes and 2 zeros. The offset must not be negative, since only the upper end is
    // checked.
    QByteArray Bytes(qint64 offset, int length) const {
        QByteArray out(length, '\0');
        if (offset < body_.size()) {
            const qint64 available = std::min<qint64>(length, body_.size() - offset);
            std::memcpy(out.data(), body_.constData() + offset, static_cast<size_t>(available));
        }
        return out;
    }
    quint32 U32(qint64 offset) const {
        return qFromLittleEndian<quint32>(Bytes(offset, 4).constData());
    }
    qint32 I32(qint64 offset) const { return static_cast<qint32>(U32(offset)); }
    qint64 I64(qint64 offset) const {
        return qFromLittleEndian<qint64>(Bytes(offset, 8).constData());
    }
    QString Address(qint64 offset) const {
        quint32 networkOrder = 0;
        std::memcpy(&networkOrder, Bytes(offset, 4).constData(), 4);
        return Ipv4ToText(networkOrder);
    }
    // A fixed text field: up to its first zero byte, or the whole field without one.
    QString FixedText(qint64 offset, int size) const {
        const QByteArray field = Bytes(offset, size);
        const qsizetype end = field.indexOf('\0');
        return AnsiToWide(end < 0 ? field : field.left(end));
    }
    // A counted text: nothing when its length is above the limit or runs past the body.
    std::optional<QString> CountedText(qint64 offset) const {
        // A length word past the end of the body reads as zero and so gives an empty text, not a
        // failure. A length of 5 at offset 4 needs a body of at least 4 + 4 + 5 = 13 bytes.
        const quint32 length = U32(offset);
        if (length == 0) return QString();
        if (length > kMaxCountedTextLength || !Holds(offset + 4, length)) return std::nullopt;
        return AnsiToWide(body_.mid(offset + 4, length));
    }

private:
    // Only a reference is kept, so the message must outlive the reader.
    const QByteArray& body_;
};

// `count` records of `size` bytes must fit the body received.
bool EntriesFit(const SessionMessage& message, int size) {
    // The product is taken in 64 bits, so a huge count cannot wrap round to a small size. Bytes
    // left over after the records are accepted; ParsePcNotice relies on this, as its name follows
    // the addresses.
    return static_cast<qint64>(message.Arg) * size <= message.body.size();
}

}  // namespace

std::optional<SessionMessage> SessionMessage::FromFrame(const QByteArray& frame) {
    // The three header words are read below without further checks, so all 12 bytes must be there
    // first.
    if (frame.size() < kFrameHeaderSize) return std::nullopt;
    SessionMessage m;
    m.Length = qFromLittleEndian<quint32>(frame.constData());
    if (!IsValidFrameLength(m.Length) || m.Length != static_cast<quint32>(frame.size()))
        return std::nullopt;
    m.Type = qFromLittleEndian<quint32>(frame.constData() + 4);
    m.Arg = qFromLittleEndian<quint32>(frame.constData() + 8);
    m.body = frame.mid(kFrameHeaderSize);
    return m;
}

QByteArray AnsiFitting(const QString& text, int maxBytes) {
    const QByteArray ansi = WideToAnsi(text);
    int end = 0;
    while (end < ansi.size()) {
        const int next = end + AnsiCharLength(ansi[end]);
        // Stops before a character that would pass the limit, and before a lead byte whose second
        // byte is absent. With a limit of 3 and two double-byte characters, `end` goes from 0 to
        // 2, the next step would reach 4, and 2 bytes are returned.
        if (next > maxBytes || next > ansi.size()) break;
        end = next;
    }
    return ansi.left(end);
}

QByteArray EscapeForServer(const QString& text) {
    const QByteArray ansi = WideToAnsi(text);
    QByteArray out;
    out.reserve(ansi.size());
    for (int i = 0; i < ansi.size();) {
        // Only single-byte characters are escaped; a double-byte one is copied whole.
        const int length = std::min<int>(AnsiCharLength(ansi[i]), ansi.size() - i);
        if (length == 1 && (ansi[i] == '\'' || ansi[i] == '\\')) out.append('\\');
        out.append(ansi.constData() + i, length);
        i += length;
    }
    return out;
}

QByteArray BuildLoginRequest(const LoginRecord& login) {
    FrameWriter w(SessionMessageType::LoginRequest, 1);
    w.FixedText(login.ParentId, kLoginTextSize);
    w.FixedText(login.UserId, kLoginTextSize);
    w.Address(login.TunnelAddress);
    w.FixedText(login.ComputerName.isEmpty() ? login.TunnelAddress : login.ComputerName,
                kLoginTextSize);
    // Protocols 1 and 3 are sent as 1, every other value as 0.
    w.U32(login.Protocol == 1 || login.Protocol == 3 ? 1 : 0);
    w.U32(login.ServiceType == 2 ? 1 : 0);
    // For other service types the field is still written, as 32 zeros, to keep the record at its
    // full size.
    w.FixedText(login.ServiceType == 2 ? login.DynamicProductCode : QString(), kProductCodeSize);
    // The asserts tie the offsets to each other and to the record size, but they do not see the
    // calls above, whose order must be kept in step by hand.
    static_assert(kProductCodeOffset + kProductCodeSize == kLoginRecordSize);
    static_assert(kParentIdOffset + kLoginTextSize == kUserIdOffset &&
                  kUserIdOffset + kLoginTextSize == kTunnelAddressOffset &&
                  kTunnelAddressOffset + 4 == kComputerNameOffset &&
                  kComputerNameOffset + kLoginTextSize == kTunnelProtocolOffset &&
                  kTunnelProtocolOffset + 4 == kDynamicFlagOffset &&
                  kDynamicFlagOffset + 4 == kProductCodeOffset);
    return w.Finish();
}

QByteArray BuildListRequest() {
    return FrameWriter(SessionMessageType::ListRequest, 0).Finish();
}

QByteArray BuildChangeIpRequest(const QString& address) {
    FrameWriter w(SessionMessageType::ChangeIpRequest, 1);
    w.Address(address);
    return w.Finish();
}

QByteArray BuildReportedListRequest() {
    return FrameWriter(SessionMessageType::ReportedListRequest, 0).Finish();
}

QByteArray BuildMemoListRequest() {
    return FrameWriter(SessionMessageType::MemoListRequest, 0).Finish();
}

std::optional<QByteArray> BuildMemoSave(qint32 slot, const QByteArray& escapedMemo) {
    // Checked before writing because Fixed would cut the text, possibly between a backslash and
    // the character it escapes.
    if (escapedMemo.size() > kMaxMemoBytes) return std::nullopt;
    FrameWriter w(SessionMessageType::MemoSave, 1);
    w.I32(slot);
    w.Fixed(escapedMemo, kMemoTextSize);
    return w.Finish();
}

std::optional<QByteArray> BuildBadIpReport(qint32 category, const QString& address,
                                           const QByteArray& escapedReason) {
    // The same rule as for a memo; the body is 4 + 4 + 8192 = 8200 bytes.
    if (escapedReason.size() > kMaxReasonBytes) return std::nullopt;
    FrameWriter w(SessionMessageType::BadIpReport, 1);
    w.I32(category);
    w.Address(address);
    w.Fixed(escapedReason, kReasonTextSize);
    return w.Finish();
}

namespace {

// `Arg` records of `size` bytes each, read one by one; none when they do not fit the body.
template <typename Record, typename ReadOne>
std::optional<QList<Record>> ParseRecords(const SessionMessage& message, qint64 size,
                                          ReadOne readOne) {
    // This check must precede the reserve below: it bounds `Arg` by the bytes really received. An
    // `Arg` of 0 passes and gives an empty list, which is not the same as a malformed message.
    if (!EntriesFit(message, size)) return std::nullopt;
    const BodyReader r(message.body);
    QList<Record> records;
    records.reserve(message.Arg);
    for (quint32 i = 0; i < message.Arg; ++i) records.append(readOne(r, static_cast<qint64>(i) * size));
    return records;
}

}  // namespace

std::optional<QList<FixedIpEntry>> ParseFixedIpEntries(const SessionMessage& message) {
    return ParseRecords<FixedIpEntry>(message, kFixedIpEntrySize, [](const BodyReader& r, qint64 at) {
        // The five fields fill the record: 4 + 4 + 4 + 4 + 256 = 272 bytes.
        return FixedIpEntry{r.Address(at), r.I32(at + 4), r.U32(at + 8), r.I32(at + 12),
                            r.FixedText(at + 16, kPcNameSize)};
    });
}

std::optional<QList<DynamicIpEntry>> ParseDynamicIpEntries(const SessionMessage& message) {
    return ParseRecords<DynamicIpEntry>(message, kDynamicIpEntrySize, [](const BodyReader& r, qint64 at) {
        return DynamicIpEntry{r.Bytes(at, kDynamicIpOpaqueSize), r.Address(at + kDynamicIpOpaqueSize)};
    });
}

std::optional<IpListEntries> ParseIpListEntries(const SessionMessage& message, int serviceType) {
    IpListEntries list;
    // Nothing in the message is consulted for the entry kind, so the caller's `serviceType` must
    // match the product. Only the list of that kind is filled; the other stays empty.
    if (serviceType == 2) {
        auto dynamic = ParseDynamicIpEntries(message);
        if (!dynamic) return std::nullopt;
        list.dynamic = std::move(*dynamic);
    } else {
        auto fixed = ParseFixedIpEntries(message);
        if (!fixed) return std::nullopt;
        list.fixed = std::move(*fixed);
    }
    return list;
}

std::optional<AddressNotice> ParseAddressNotice(const SessionMessage& message) {
    const BodyReader r(message.body);
    // The address takes the first 4 bytes and the counted name follows it.
    const std::optional<QString> name = r.CountedText(4);
    if (!name) return std::nullopt;
    return AddressNotice{r.Address(0), *name};
}

std::optional<PcNotice> ParsePcNotice(const SessionMessage& message) {
    const std::optional<QStringList> addresses = ParseAddressList(message);
    if (!addresses) return std::nullopt;
    const std::optional<QString> name =
        BodyReader(message.body).CountedText(static_cast<qint64>(message.Arg) * 4);
    if (!name) return std::nullopt;
    return PcNotice{*addresses, *name};
}

std::optional<QStringList> ParseAddressList(const SessionMessage& message) {
    return ParseRecords<QString>(message, 4, [](const BodyReader& r, qint64 at) { return r.Address(at); });
}

std::optional<QList<MemoEntry>> ParseMemoEntries(const SessionMessage& message) {
    return ParseRecords<MemoEntry>(message, kMemoEntrySize, [](const BodyReader& r, qint64 at) {
        // The slot and the text field make up the 4 + 256 = 260 bytes of a record.
        return MemoEntry{r.I32(at), r.FixedText(at + 4, kMemoTextSize)};
    });
}

QString ParseAddress(const SessionMessage& message) {
    return BodyReader(message.body).Address(0);
}

qint64 ParseExpiry(const SessionMessage& message) {
    // Reads 8 bytes as a signed value; a shorter body leaves the upper bytes zero.
    return BodyReader(message.body).I64(0);
}

}  // namespace nuv
