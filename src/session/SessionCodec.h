#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The session-management protocol: length-prefixed frames of little-endian 32-bit integers,
// IPv4 addresses in network order and texts in code page 949. Builders make whole frames;
// parsers never read outside the bytes received and report a body that cannot hold what its
// header announces as malformed (an empty optional).
namespace nuv {

enum class SessionMessageType : quint32 {
    LoginRequest = 1,
    ListRequest = 2,
    ChangeIpRequest = 3,
    LoginAccepted = 7,
    LoginRejected = 8,
    Expiry = 9,
    IpListMessage = 10,
    IpListUpdate = 11,
    ChangeIpDone = 12,
    ChangeIpFailed = 13,
    AddressInUse = 14,
    IpTaken = 15,
    IpFreed = 16,
    PcAttached = 17,
    PcDetached = 18,
    IpAdded = 19,
    ServerFull = 20,
    NoDynamicProduct = 21,
    ServerClosed = 22,
    DuplicateLogin = 23,
    ReportedListRequest = 24,
    ReportedList = 25,
    BadIpReport = 26,
    MemoListRequest = 27,
    MemoList = 28,
    MemoSave = 29,
    DynamicListReplace = 31,
};

inline constexpr int kFrameHeaderSize = 12;  // Length, Type, Arg
// The receiving side keeps a message in one record: 8 header bytes and this body area.
inline constexpr int kMaxBodySize = 491520;
inline constexpr quint32 kMinFrameLength = kFrameHeaderSize;
inline constexpr quint32 kMaxFrameLength = kFrameHeaderSize + kMaxBodySize;

inline constexpr int kLoginRecordSize = 812;
inline constexpr int kFixedIpEntrySize = 272;
inline constexpr int kDynamicIpEntrySize = 68;
inline constexpr int kDynamicIpOpaqueSize = 64;
inline constexpr int kMemoEntrySize = 260;
inline constexpr int kReportRecordSize = 8200;
inline constexpr int kMaxCountedTextLength = 255;
// The subscriber's texts as the server receives them (see EscapeForServer), without their
// terminating zero: a memo and a bad-IP report's reason.
inline constexpr int kMaxMemoBytes = 255;
inline constexpr int kMaxReasonBytes = 8191;

// A frame's length word is acceptable when the frame fits the receiving record.
inline bool IsValidFrameLength(quint32 length) {
    return length >= kMinFrameLength && length <= kMaxFrameLength;
}

// One received frame. Fields past the end of `body` read as zero, as they did in the
// zero-filled record of the original receiver.
struct SessionMessage {
    quint32 Length = kMinFrameLength;
    quint32 Type = 0;
    quint32 Arg = 0;
    QByteArray body;

    // The frame from its bytes, length word included; nothing unless the length word is valid
    // and matches the byte count.
    static std::optional<SessionMessage> FromFrame(const QByteArray& frame);
};

// What the client tells the session server about itself at login.
struct LoginRecord {
    QString ParentId;
    QString UserId;
    QString TunnelAddress;  // dotted
    QString ComputerName;   // empty: the tunnel address is sent in its place
    int Protocol = 0;       // 1 PPTP, 2 OpenVPN, 3 L2TP
    int ServiceType = 0;    // 2 dynamic IP
    QString DynamicProductCode;
};

QByteArray BuildLoginRequest(const LoginRecord& login);
QByteArray BuildListRequest();
QByteArray BuildChangeIpRequest(const QString& address);
QByteArray BuildReportedListRequest();
QByteArray BuildMemoListRequest();
// The memo and the reason arrive as EscapeForServer made them and go out exactly so: a text
// longer than its field allows (kMaxMemoBytes, kMaxReasonBytes) gives no frame, never a cut one.
std::optional<QByteArray> BuildMemoSave(qint32 slot, const QByteArray& escapedMemo);
std::optional<QByteArray> BuildBadIpReport(qint32 category, const QString& address,
                                           const QByteArray& escapedReason);

// A text that the subscriber typed, as the server receives it: code page 949 with every
// apostrophe and backslash preceded by a backslash (the server places these texts between
// apostrophes). Length checks count these bytes, so the escaping happens here only, once.
QByteArray EscapeForServer(const QString& text);

// Code page 949 bytes of `text`, cut at a character boundary to at most `maxBytes` bytes.
QByteArray AnsiFitting(const QString& text, int maxBytes);

// Entries of the IP list messages.
struct FixedIpEntry {
    QString address;
    qint32 slot = 0;      // 0 or less: none
    quint32 state = 0;    // 0 unusable, 1 free, 2 in use
    qint32 daysLeft = 0;  // 0: the last day
    QString pcName;
};

struct DynamicIpEntry {
    QByteArray opaque;  // 64 bytes the client keeps with the entry without reading them
    QString address;
};

// An IP list: fixed entries for the fixed-IP products, dynamic ones for the dynamic product.
struct IpListEntries {
    QList<FixedIpEntry> fixed;
    QList<DynamicIpEntry> dynamic;
};

struct AddressNotice {
    QString address;
    QString pcName;
};

struct PcNotice {
    QStringList addresses;
    QString pcName;
};

struct MemoEntry {
    qint32 slot = 0;
    QString memo;
};

// Body parsers. Each returns nothing when `Arg` entries or a counted text do not fit the body.
std::optional<QList<FixedIpEntry>> ParseFixedIpEntries(const SessionMessage& message);
std::optional<QList<DynamicIpEntry>> ParseDynamicIpEntries(const SessionMessage& message);
// IpListMessage and IpListUpdate: the entry kind follows the product (2 dynamic, else fixed).
std::optional<IpListEntries> ParseIpListEntries(const SessionMessage& message, int serviceType);
std::optional<AddressNotice> ParseAddressNotice(const SessionMessage& message);
std::optional<PcNotice> ParsePcNotice(const SessionMessage& message);
std::optional<QStringList> ParseAddressList(const SessionMessage& message);
std::optional<QList<MemoEntry>> ParseMemoEntries(const SessionMessage& message);
// The address at the start of the body (0.0.0.0 for an empty body).
QString ParseAddress(const SessionMessage& message);
// Seconds since 1970-01-01 00:00 UTC.
qint64 ParseExpiry(const SessionMessage& message);

}  // namespace nuv
