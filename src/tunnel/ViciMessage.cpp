/*
 * Writes and reads messages made of typed elements. The ViciMessage methods append to bytes_,
 * while valid_ and depth_ record whether the result may be sent; ViciRequestSegment then puts the
 * command and the length in front. ParseViciMessage goes the other way, pulling names and values
 * through ElementReader and giving up at the first element that does not fit.
 */
#include "tunnel/ViciMessage.h"

#include <QtEndian>

namespace nuv {

// The source is left empty, valid and at depth 0, so it can be filled again as a new message.
ViciMessage::ViciMessage(ViciMessage&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})),
      depth_(std::exchange(other.depth_, 0)),
      valid_(std::exchange(other.valid_, true)) {}

ViciMessage& ViciMessage::operator=(ViciMessage&& other) noexcept {
    // The old bytes are zeroed before their buffer is let go, as in the destructor.
    bytes_.fill('\0');
    bytes_ = std::exchange(other.bytes_, {});
    depth_ = std::exchange(other.depth_, 0);
    valid_ = std::exchange(other.valid_, true);
    return *this;
}

ViciMessage::~ViciMessage() {
    bytes_.fill('\0');
}

bool ViciMessage::Name(QByteArrayView name) {
    // The length has to fit one byte, and a nameless element is not allowed. The caller has
    // already written the type byte, so bytes_ is unusable after a failure; later calls do not set
    // valid_ back.
    if (name.isEmpty() || name.size() > 255) return valid_ = false;
    bytes_.append(char(name.size()));
    bytes_.append(name);
    return true;
}

bool ViciMessage::Blob(QByteArrayView value) {
    if (value.size() > 0xFFFF) return valid_ = false;
    // The length goes high byte first: 300 bytes are written as 01 2C.
    bytes_.append(char((value.size() >> 8) & 0xFF));
    bytes_.append(char(value.size() & 0xFF));
    bytes_.append(value);
    return true;
}

ViciMessage& ViciMessage::Section(QByteArrayView name) {
    bytes_.append(char(vici::kSectionStart));
    if (Name(name)) ++depth_;
    return *this;
}

ViciMessage& ViciMessage::End() {
    // Without this test depth_ would become -1, and a later Section would bring it back to 0 and
    // make an unbalanced message look valid.
    if (depth_ == 0) {
        valid_ = false;
        return *this;
    }
    bytes_.append(char(vici::kSectionEnd));
    --depth_;
    return *this;
}

ViciMessage& ViciMessage::Value(QByteArrayView name, QByteArrayView value) {
    bytes_.append(char(vici::kKeyValue));
    // Value("id", "x") gives 03 02 'i' 'd' 00 01 'x'. Blob's result can be ignored because it
    // clears valid_ itself.
    if (Name(name)) Blob(value);
    return *this;
}

ViciMessage& ViciMessage::List(QByteArrayView name, const QList<QByteArray>& items) {
    bytes_.append(char(vici::kListStart));
    if (!Name(name)) return *this;
    // An empty list is still written, as a start directly followed by an end.
    for (const QByteArray& item : items) {
        bytes_.append(char(vici::kListItem));
        Blob(item);
    }
    bytes_.append(char(vici::kListEnd));
    return *this;
}

namespace {

// Reads the elements one by one; every read checks the room that is left.
class ElementReader {
public:
    // The reader only views the bytes, so their owner must outlive it; what it returns are copies.
    explicit ElementReader(QByteArrayView bytes) : bytes_(bytes) {}

    bool AtEnd() const { return at_ >= bytes_.size(); }
    std::optional<quint8> Byte() {
        if (AtEnd()) return std::nullopt;
        return quint8(bytes_[at_++]);
    }
    std::optional<QByteArray> Name() {
        const std::optional<quint8> size = Byte();
        if (!size || *size == 0) return std::nullopt;
        return Take(*size);
    }
    std::optional<QByteArray> Blob() {
        // The room is found by subtracting from the size, so no sum of position and length can
        // overflow.
        if (bytes_.size() - at_ < 2) return std::nullopt;
        const qsizetype size = qFromBigEndian<quint16>(bytes_.data() + at_);
        at_ += 2;
        return Take(size);
    }

private:
    std::optional<QByteArray> Take(qsizetype size) {
        if (bytes_.size() - at_ < size) return std::nullopt;
        QByteArray taken = bytes_.sliced(at_, size).toByteArray();
        at_ += size;
        return taken;
    }

    QByteArrayView bytes_;
    qsizetype at_ = 0;
};

}  // namespace

// Empty input is a well-formed message with no fields.
std::optional<ViciFields> ParseViciMessage(QByteArrayView bytes) {
    ViciFields fields;
    ElementReader reader(bytes);
    int depth = 0;
    std::optional<QByteArray> openList;  // the list being read, and at which depth
    int listDepth = -1;
    while (!reader.AtEnd()) {
        // Byte() has a value here because the loop has just checked AtEnd.
        const quint8 type = *reader.Byte();
        // A list holds nothing but items, so sections and nested lists are refused while one is
        // open.
        if (openList && type != vici::kListItem && type != vici::kListEnd) return std::nullopt;
        switch (type) {
            case vici::kSectionStart: {
                const std::optional<QByteArray> name = reader.Name();
                // Sixteen nested sections are accepted; the seventeenth is refused.
                if (!name || ++depth > vici::kMaxDepth) return std::nullopt;
                if (depth == 1) fields.sections << *name;
                break;
            }
            case vici::kSectionEnd:
                // The old depth is tested: an end at depth 0 closes a section that was never
                // opened.
                if (depth-- == 0) return std::nullopt;
                break;
            case vici::kKeyValue: {
                const std::optional<QByteArray> name = reader.Name();
                if (!name) return std::nullopt;
                const std::optional<QByteArray> value = reader.Blob();
                if (!value) return std::nullopt;
                // If a key comes twice, the later value replaces the earlier one.
                if (depth == 0) fields.values.insert(*name, *value);
                break;
            }
            case vici::kListStart:
                openList = reader.Name();
                if (!openList) return std::nullopt;
                listDepth = depth;
                // Entered before any item is read, so an empty list is present in the result too.
                // A repeated name starts again from an empty list.
                if (depth == 0) fields.lists.insert(*openList, {});
                break;
            case vici::kListItem: {
                if (!openList) return std::nullopt;
                const std::optional<QByteArray> value = reader.Blob();
                if (!value) return std::nullopt;
                if (listDepth == 0) fields.lists[*openList] << *value;
                break;
            }
            case vici::kListEnd:
                if (!openList) return std::nullopt;
                openList.reset();
                break;
            default:
                return std::nullopt;
        }
    }
    // Input cut off between elements is caught here: 01 01 'a' opens a section and ends at depth
    // 1.
    if (depth != 0 || openList) return std::nullopt;
    return fields;
}

// The command's length is written as one byte, so callers must keep it within 255 bytes.
QByteArray ViciRequestSegment(QByteArrayView command, const ViciMessage& message) {
    QByteArray packet;
    packet.append(char(vici::kCmdRequest));
    packet.append(char(command.size()));
    packet.append(command);
    packet.append(message.Bytes());
    QByteArray segment(4, '\0');
    // The length covers only the packet. "version" with an empty message makes 1 + 1 + 7 = 9
    // bytes, so the segment is 00 00 00 09 and those nine bytes.
    qToBigEndian<quint32>(quint32(packet.size()), segment.data());
    segment.append(packet);
    // This copy of the message may hold a key as well.
    packet.fill('\0');
    return segment;
}

}  // namespace nuv
