#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "tunnelproto/TunnelMessages.h"

namespace nuv::tunnelproto {

// A frame body is: version (u8), type (u8), then the type's fields in order. Strings are a
// big-endian u16 byte count and that many bytes of UTF-8; numbers are big-endian. A body is
// parsed whole: a missing field, a byte left over or text that is not UTF-8 makes it malformed.

// What the service made of one request body: the request, or the answer code that refuses it
// and why.
struct RequestDecoding {
    quint8 type = 0;  // the body's type byte, 0 when it has none
    std::optional<Request> request;
    AnswerCode code = AnswerCode::Ok;
    QString problem;
};

// Decodes and checks every field rule: a request that comes out of here is safe to act on.
RequestDecoding DecodeRequest(const QByteArray& body);

// What the client made of one event body.
struct EventDecoding {
    std::optional<Event> event;
    AnswerCode code = AnswerCode::Ok;
    QString problem;
};

EventDecoding DecodeEvent(const QByteArray& body);

// Bodies, without the frame's length word. Encoding does not check the field rules (the
// client checks with FieldProblem before it asks); texts of events are cut to their limits.
QByteArray EncodeRequest(const Request& request);
QByteArray EncodeEvent(const Event& event);

// Whole frames, ready to write.
QByteArray RequestFrame(const Request& request);
QByteArray EventFrame(const Event& event);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const QByteArray& bytes);

}  // namespace nuv::tunnelproto
