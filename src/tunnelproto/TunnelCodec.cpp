/*
 * Turns tunnel requests and events into bytes and back. A body is a version byte, a type byte and
 * then the fields in a fixed order without tags, numbers being big-endian and strings carrying a
 * 16-bit byte length. The encoder and the reader of a type therefore have to change together.
 * Decoding checks the size, version and type before it reads fields, and the first failure gives
 * the result its code and problem text. Framing is added around a finished body, and the decoders
 * expect the body alone.
 */
#include "tunnelproto/TunnelCodec.h"

#include <QtEndian>

#include "tunnelproto/TunnelFieldRules.h"
#include "tunnelproto/TunnelFrameReader.h"

namespace nuv::tunnelproto {
namespace {

// The length in front of a string is a quint16, so 65535 bytes is the most it can announce.
constexpr qsizetype kMaxStringBytes = 0xffff;

// Appends fields to a body.
class BodyWriter {
public:
    // These two bytes are why the decoders start their reader at offset 2.
    explicit BodyWriter(quint8 type) {
        bytes_ += static_cast<char>(kProtocolVersion);
        bytes_ += static_cast<char>(type);
    }

    void U8(quint8 v) { bytes_ += char(v); }
    void U32(quint32 v) { Number(v); }
    void U64(quint64 v) { Number(v); }
    // The optional limit counts characters, not UTF-16 units, and -1 leaves only the byte limit.
    // With a limit of 2, a letter followed by a surrogate pair and another letter keeps 1 + 2 = 3
    // units, so the pair is not split.
    void String(const QString& text, qsizetype maxCharacters = -1) {
        QString kept = text;
        if (maxCharacters >= 0 && CharacterCount(kept) > maxCharacters) {
            qsizetype units = 0;
            for (qsizetype chars = 0; chars < maxCharacters; ++chars)
                units += kept[units].isHighSurrogate() ? 2 : 1;
            kept.truncate(units);
        }
        QByteArray utf8 = kept.toUtf8();
        // If a three-byte character starts at byte 65534, byte 65535 is a continuation byte, so
        // the cut moves back to 65534 and drops the whole character.
        if (utf8.size() > kMaxStringBytes) {
            // Back off to the start of a character so the text stays UTF-8.
            qsizetype end = kMaxStringBytes;
            while (end > 0 && (static_cast<quint8>(utf8[end]) & 0xc0) == 0x80) --end;
            utf8.truncate(end);
        }
        Number(static_cast<quint16>(utf8.size()));
        bytes_ += utf8;
    }
    // Moves the bytes out, so this is the last call on a writer.
    QByteArray Take() { return std::move(bytes_); }

private:
    // The argument's type decides how many bytes are written, so a cast at the call is part of the
    // format: 258 as a quint16 gives 01 02, as a quint32 00 00 01 02.
    template <typename T>
    void Number(T v) {
        char raw[sizeof(T)];
        qToBigEndian<T>(v, raw);
        bytes_.append(raw, sizeof(T));
    }
    QByteArray bytes_;
};

// Reads fields of a body; the first shortfall or bad text sets the error, after which every
// read gives a zero value.
class BodyReader {
public:
    // Only a reference to the body is kept, so the body must outlive the reader.
    explicit BodyReader(const QByteArray& body, qsizetype start) : body_(body), at_(start) {}

    quint8 U8(const char* field) {
        if (!Have(1, field)) return 0;
        return static_cast<quint8>(body_[at_++]);
    }
    // Strict on purpose of the format: a byte of 2 sets the error and reads as false.
    bool Flag(const char* field) {
        const quint8 v = U8(field);
        if (v > 1) Fail(QStringLiteral("%1: not 0 or 1").arg(QLatin1StringView(field)));
        return v == 1;
    }
    quint32 U32(const char* field) { return Number<quint32>(field); }
    quint64 U64(const char* field) { return Number<quint64>(field); }
    // A length of 0 is a valid empty string. If the length itself is missing, Number gives 0 but
    // Have still refuses because the error is set.
    QString String(const char* field) {
        const quint16 length = Number<quint16>(field);
        if (!Have(length, field)) return {};
        const QByteArray utf8 = body_.mid(at_, length);
        at_ += length;
        // Checked before converting, because fromUtf8 would quietly put replacement characters in
        // place of bad bytes.
        if (!IsValidUtf8(utf8)) {
            Fail(QStringLiteral("%1: not UTF-8").arg(QLatin1StringView(field)));
            return {};
        }
        return QString::fromUtf8(utf8);
    }
    // After the last field: bytes left over make the body malformed too.
    bool Finish() {
        // After an earlier error the position means nothing, so leftover bytes are counted only
        // for a body that read well.
        if (error_.isEmpty() && at_ != body_.size())
            Fail(QStringLiteral("%1 bytes after the last field").arg(body_.size() - at_));
        return error_.isEmpty();
    }
    // Keeps the first problem, since later ones may merely follow from it. ReadEvent also uses it
    // to refuse values that are out of range.
    void Fail(const QString& why) {
        if (error_.isEmpty()) error_ = why;
    }
    const QString& Error() const { return error_; }

private:
    // Every read passes through here, which is how one error stops all later ones, even when bytes
    // remain. A refused read leaves the position where it was.
    bool Have(qsizetype n, const char* field) {
        if (!error_.isEmpty()) return false;
        if (body_.size() - at_ >= n) return true;
        Fail(QStringLiteral("%1: missing").arg(QLatin1StringView(field)));
        return false;
    }
    template <typename T>
    T Number(const char* field) {
        if (!Have(sizeof(T), field)) return 0;
        const T v = qFromBigEndian<T>(body_.constData() + at_);
        at_ += sizeof(T);
        return v;
    }

    const QByteArray& body_;
    qsizetype at_;
    QString error_;
};

// Reads in the order EncodeRequest writes. A request comes back even when a field failed, with
// zero values in it, so the caller must ask Finish before using it.
std::optional<Request> ReadRequest(RequestType type, BodyReader& in) {
    switch (type) {
        case RequestType::OpenVpnUp: {
            OpenVpnUp r;
            r.server = in.String("server");
            r.shaper = in.String("shaper");
            r.user = in.String("user");
            r.password = in.String("password");
            return r;
        }
        case RequestType::PptpUp: {
            PptpUp r;
            r.server = in.String("server");
            r.user = in.String("user");
            r.password = in.String("password");
            return r;
        }
        case RequestType::L2tpUp: {
            L2tpUp r;
            r.server = in.String("server");
            r.user = in.String("user");
            r.password = in.String("password");
            r.usePreSharedKey = in.Flag("usePreSharedKey");
            return r;
        }
        case RequestType::Down:
            return Down{};
        case RequestType::Status:
            return Status{};
        case RequestType::ResetSiteConnections:
            return ResetSiteConnections{};
        case RequestType::Guard: {
            Guard r;
            r.enable = in.Flag("enable");
            r.allowLan = in.Flag("allowLan");
            return r;
        }
    }
    return std::nullopt;
}

// Tests length and characters, not the shape of an address. Empty text passes, so a caller that
// needs an address must test for that itself.
bool IsDottedAddressText(const QString& text) {
    if (text.size() > kMaxAddressLength) return false;
    for (const QChar c : text)
        if (c != u'.' && (c.unicode() < '0' || c.unicode() > '9')) return false;
    return true;
}

// Besides reading, this holds the value rules for events. A failed check does not leave early: the
// event is still filled in, and DecodeEvent drops it once Finish reports the error.
std::optional<Event> ReadEvent(EventType type, BodyReader& in) {
    switch (type) {
        case EventType::Answer: {
            Answer e;
            e.request = in.U8("request");
            const quint32 code = in.U32("code");
            // Compared as a number before the cast, so an unknown code cannot reach the caller as
            // an AnswerCode.
            if (code > kLastAnswerCode) in.Fail(QStringLiteral("code: unknown"));
            e.code = static_cast<AnswerCode>(code);
            e.text = in.String("text");
            // The same character limit that EncodeEvent cuts to.
            if (CharacterCount(e.text) > kMaxTextLength) in.Fail(QStringLiteral("text: too long"));
            return e;
        }
        case EventType::OvpnEvent:
            return OvpnEvent{in.U32("code")};
        case EventType::RasEvent: {
            RasEvent e;
            e.state = in.U32("state");
            e.error = in.U32("error");
            return e;
        }
        case EventType::TunnelAddress: {
            TunnelAddress e{in.String("address")};
            // This event exists to carry an address, so empty text is refused here, unlike in
            // StatusReport.
            if (e.address.isEmpty() || !IsDottedAddressText(e.address))
                in.Fail(QStringLiteral("address: not a dotted address"));
            return e;
        }
        case EventType::TunnelEnded: {
            TunnelEnded e;
            e.error = in.U32("error");
            e.text = in.String("text");
            if (CharacterCount(e.text) > kMaxTextLength) in.Fail(QStringLiteral("text: too long"));
            return e;
        }
        case EventType::StatusReport: {
            StatusReport e;
            const quint8 state = in.U8("state");
            // GoingDown serves as the highest state; a state added after it is refused until this
            // bound moves. The protocol check below depends on L2tp in the same way.
            if (state > static_cast<quint8>(TunnelState::GoingDown))
                in.Fail(QStringLiteral("state: unknown"));
            e.state = static_cast<TunnelState>(state);
            const quint8 protocol = in.U8("protocol");
            if (protocol > static_cast<quint8>(TunnelProtocol::L2tp))
                in.Fail(QStringLiteral("protocol: unknown"));
            e.protocol = static_cast<TunnelProtocol>(protocol);
            e.ownedByCaller = in.Flag("ownedByCaller");
            e.address = in.String("address");
            // Empty text is accepted, so a report can be sent without an address.
            if (!IsDottedAddressText(e.address))
                in.Fail(QStringLiteral("address: not a dotted address"));
            e.bytesSent = in.U64("bytesSent");
            e.bytesReceived = in.U64("bytesReceived");
            return e;
        }
    }
    return std::nullopt;
}

// A new request type has to be listed here as well as in ReadRequest; otherwise it is answered
// UnknownRequest before its fields are read.
bool IsKnownRequestType(quint8 type) {
    switch (static_cast<RequestType>(type)) {
        case RequestType::OpenVpnUp:
        case RequestType::PptpUp:
        case RequestType::L2tpUp:
        case RequestType::Down:
        case RequestType::Status:
        case RequestType::ResetSiteConnections:
        case RequestType::Guard:
            return true;
    }
    return false;
}

// A range test, so it relies on the event values running without gaps from Answer to StatusReport.
// A value in a gap would pass here and come out of ReadEvent as nothing, hence Malformed.
bool IsKnownEventType(quint8 type) {
    return type >= static_cast<quint8>(EventType::Answer) &&
           type <= static_cast<quint8>(EventType::StatusReport);
}

}  // namespace

// Decodes each character to its code point so that it can refuse more than bad bit patterns. Empty
// input is valid.
bool IsValidUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const quint8*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const quint8 lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        quint32 minimum = 0;
        quint32 cp = 0;
        // The lead byte gives the number of continuation bytes, the smallest code point that needs
        // this length, and the top bits. For C3 A9, more is 1 and cp starts at 3; the next byte
        // makes it 3 * 64 + 0x29 = 0xE9.
        if ((lead & 0xe0) == 0xc0) {
            more = 1, minimum = 0x80, cp = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            more = 2, minimum = 0x800, cp = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            more = 3, minimum = 0x10000, cp = lead & 0x07;
        } else {
            // A continuation byte in lead position, or a lead of F8 and above.
            return false;
        }
        // The count left includes the lead byte, so it must exceed more: a three-byte character
        // with 2 bytes left fails, as 2 <= 2.
        if (n - i <= more) return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        // Refuses overlong forms (C0 80 gives 0, below 0x80), surrogates (ED A0 80 gives D800) and
        // values past Unicode's end (F4 90 80 80 gives 110000).
        if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += more + 1;
    }
    return true;
}

RequestDecoding DecodeRequest(const QByteArray& body) {
    RequestDecoding out;
    // Set before any check, so a refusal can still name the request it answers whenever the body
    // has a type byte.
    if (body.size() >= 2) out.type = static_cast<quint8>(body[1]);
    if (body.size() < 2) {
        out.code = AnswerCode::Malformed;
        out.problem = QStringLiteral("a body needs a version and a type");
        return out;
    }
    // Tested before the type, because type numbers and field layouts have a meaning only within a
    // version.
    if (static_cast<quint8>(body[0]) != kProtocolVersion) {
        out.code = AnswerCode::UnsupportedVersion;
        out.problem = QStringLiteral("protocol version %1; this service speaks %2")
                          .arg(static_cast<quint8>(body[0]))
                          .arg(kProtocolVersion);
        return out;
    }
    if (!IsKnownRequestType(out.type)) {
        out.code = AnswerCode::UnknownRequest;
        out.problem = QStringLiteral("unknown request type 0x%1").arg(out.type, 2, 16, QChar(u'0'));
        return out;
    }
    BodyReader in(body, 2);
    std::optional<Request> request = ReadRequest(static_cast<RequestType>(out.type), in);
    // Finish comes first so that it runs in every case and can record leftover bytes as the
    // problem.
    if (!in.Finish() || !request) {
        out.code = AnswerCode::Malformed;
        out.problem = in.Error();
        return out;
    }
    // Runs on a completely read request, which keeps InvalidValue (well formed, unacceptable
    // content) apart from Malformed.
    if (std::optional<QString> problem = FieldProblem(*request)) {
        out.code = AnswerCode::InvalidValue;
        out.problem = *problem;
        return out;
    }
    // Reached only after every check, so a filled request means that both layout and values were
    // accepted.
    out.request = std::move(request);
    return out;
}

// Follows DecodeRequest's order with no separate value step: ReadEvent checks values itself, so a
// bad one is reported as Malformed.
EventDecoding DecodeEvent(const QByteArray& body) {
    EventDecoding out;
    if (body.size() < 2) {
        out.code = AnswerCode::Malformed;
        out.problem = QStringLiteral("a body needs a version and a type");
        return out;
    }
    if (static_cast<quint8>(body[0]) != kProtocolVersion) {
        out.code = AnswerCode::UnsupportedVersion;
        out.problem = QStringLiteral("protocol version %1").arg(static_cast<quint8>(body[0]));
        return out;
    }
    const quint8 type = static_cast<quint8>(body[1]);
    if (!IsKnownEventType(type)) {
        // Unknown events share the code used for unknown requests; the problem text tells them
        // apart.
        out.code = AnswerCode::UnknownRequest;
        out.problem = QStringLiteral("unknown event type 0x%1").arg(type, 2, 16, QChar(u'0'));
        return out;
    }
    BodyReader in(body, 2);
    std::optional<Event> event = ReadEvent(static_cast<EventType>(type), in);
    if (!in.Finish() || !event) {
        out.code = AnswerCode::Malformed;
        out.problem = in.Error();
        return out;
    }
    out.event = std::move(event);
    return out;
}

// The visitor has one overload for each request, so a new alternative in the variant does not
// compile until its fields are written here. Strings get no character limit, only the writer's
// byte limit.
QByteArray EncodeRequest(const Request& request) {
    BodyWriter out(static_cast<quint8>(TypeOf(request)));
    struct Fields {
        BodyWriter& out;
        void operator()(const OpenVpnUp& r) {
            out.String(r.server);
            out.String(r.shaper);
            out.String(r.user);
            out.String(r.password);
        }
        void operator()(const PptpUp& r) {
            out.String(r.server);
            out.String(r.user);
            out.String(r.password);
        }
        void operator()(const L2tpUp& r) {
            out.String(r.server);
            out.String(r.user);
            out.String(r.password);
            // Flags must go out as exactly 0 or 1, since BodyReader refuses other values.
            out.U8(r.usePreSharedKey ? 1 : 0);
        }
        // A request without fields is just the two leading bytes, and Finish refuses anything
        // after them.
        void operator()(const Down&) {}
        void operator()(const Status&) {}
        void operator()(const ResetSiteConnections&) {}
        void operator()(const Guard& r) {
            out.U8(r.enable ? 1 : 0);
            out.U8(r.allowLan ? 1 : 0);
        }
    };
    std::visit(Fields{out}, request);
    return out.Take();
}

// Text is cut to the limits that ReadEvent enforces, so an overlong message arrives shortened
// instead of making the event malformed.
QByteArray EncodeEvent(const Event& event) {
    BodyWriter out(static_cast<quint8>(TypeOf(event)));
    struct Fields {
        BodyWriter& out;
        void operator()(const Answer& e) {
            // An answer with the text "ok" takes 2 + 1 + 4 + 2 + 2 = 11 bytes: version and type,
            // request, code, length, text.
            out.U8(e.request);
            out.U32(static_cast<quint32>(e.code));
            out.String(e.text, kMaxTextLength);
        }
        void operator()(const OvpnEvent& e) { out.U32(e.code); }
        void operator()(const RasEvent& e) {
            out.U32(e.state);
            out.U32(e.error);
        }
        void operator()(const TunnelAddress& e) { out.String(e.address, kMaxAddressLength); }
        void operator()(const TunnelEnded& e) {
            out.U32(e.error);
            out.String(e.text, kMaxTextLength);
        }
        void operator()(const StatusReport& e) {
            // The one-byte casts match the U8 reads in ReadEvent; with an empty address the whole
            // body is 2 + 3 + 2 + 16 = 23 bytes.
            out.U8(static_cast<quint8>(e.state));
            out.U8(static_cast<quint8>(e.protocol));
            out.U8(e.ownedByCaller ? 1 : 0);
            out.String(e.address, kMaxAddressLength);
            out.U64(e.bytesSent);
            out.U64(e.bytesReceived);
        }
    };
    std::visit(Fields{out}, event);
    return out.Take();
}

// Gives the bytes to send; DecodeRequest takes the body from inside the frame, not this result.
QByteArray RequestFrame(const Request& request) {
    return FrameOf(EncodeRequest(request));
}

QByteArray EventFrame(const Event& event) {
    return FrameOf(EncodeEvent(event));
}

}  // namespace nuv::tunnelproto
