#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <optional>

namespace nuv {

// strongSwan's VICI wire format: segments of a 32-bit big-endian length and the packet; a
// packet is a type byte, a name for the named types, and a message of elements.
namespace vici {
inline constexpr quint8 kCmdRequest = 0;
inline constexpr quint8 kCmdResponse = 1;
inline constexpr quint8 kCmdUnknown = 2;
inline constexpr quint8 kEventRegister = 3;
inline constexpr quint8 kEventUnregister = 4;
inline constexpr quint8 kEventConfirm = 5;
inline constexpr quint8 kEventUnknown = 6;
inline constexpr quint8 kEvent = 7;

inline constexpr quint8 kSectionStart = 1;
inline constexpr quint8 kSectionEnd = 2;
inline constexpr quint8 kKeyValue = 3;
inline constexpr quint8 kListStart = 4;
inline constexpr quint8 kListItem = 5;
inline constexpr quint8 kListEnd = 6;

// The daemon's own limit is 512 KiB; the answers this client asks for are a few bytes, so
// anything near that size is a fault, not an answer.
inline constexpr qsizetype kMaxSegment = 64 * 1024;
inline constexpr int kMaxDepth = 16;
}  // namespace vici

// A message being written. A name longer than 255 bytes, a value longer than 65535 bytes or
// unbalanced sections make it invalid, and an invalid message is never sent.
class ViciMessage {
public:
    ViciMessage() = default;
    ViciMessage(const ViciMessage&) = delete;
    ViciMessage& operator=(const ViciMessage&) = delete;
    ViciMessage(ViciMessage&& other) noexcept;
    ViciMessage& operator=(ViciMessage&& other) noexcept;
    ~ViciMessage();  // the bytes may hold a key: they are zeroed

    ViciMessage& Section(QByteArrayView name);
    ViciMessage& End();
    ViciMessage& Value(QByteArrayView name, QByteArrayView value);
    ViciMessage& List(QByteArrayView name, const QList<QByteArray>& items);

    bool IsValid() const { return valid_ && depth_ == 0; }
    const QByteArray& Bytes() const { return bytes_; }

private:
    bool Name(QByteArrayView name);
    bool Blob(QByteArrayView value);

    QByteArray bytes_;
    int depth_ = 0;
    bool valid_ = true;
};

// The top level of a received message; nested sections are checked for form but not kept,
// since no answer this client reads has any that it needs.
struct ViciFields {
    QMap<QByteArray, QByteArray> values;
    QMap<QByteArray, QList<QByteArray>> lists;
    QList<QByteArray> sections;
};

// Nothing when the elements are not a well-formed message (unknown element, truncated name or
// value, unbalanced section or list, too deep).
std::optional<ViciFields> ParseViciMessage(QByteArrayView bytes);

// One whole segment: length, CMD_REQUEST, the command's name and the message.
QByteArray ViciRequestSegment(QByteArrayView command, const ViciMessage& message);

}  // namespace nuv
