#include "update/ReleaseNote.h"

#include <QFile>
#include <cstring>

#include "update/VersionCheck.h"

namespace nuv {
namespace {

constexpr quint32 kNoteSection = 7;  // SHT_NOTE
constexpr quint32 kReleaseNoteType = 1;
const QByteArray kOwner("NUV\0", 4);
// Programs are a few MiB; a file far larger is not read whole into memory.
constexpr qint64 kLargestProgram = 256 * 1024 * 1024;

// Little-endian reads that fail, rather than read past the end, outside the file.
class Bytes {
public:
    explicit Bytes(const QByteArray& data) : data_(data) {}

    bool Has(quint64 offset, quint64 size) const {
        return offset <= quint64(data_.size()) && size <= quint64(data_.size()) - offset;
    }
    std::optional<quint64> Read(quint64 offset, int width) const {
        if (!Has(offset, quint64(width))) return std::nullopt;
        quint64 value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | quint8(data_[qsizetype(offset) + i]);
        return value;
    }
    QByteArray Slice(quint64 offset, quint64 size) const {
        return data_.mid(qsizetype(offset), qsizetype(size));
    }

private:
    const QByteArray& data_;
};

quint64 AlignUp(quint64 value, quint64 alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The description of a release note: "name\0version\0" and NUL padding, both texts non-empty
// and the version a dotted version.
std::optional<ReleaseNote> ParseDescription(const QByteArray& description) {
    const qsizetype nameEnd = description.indexOf('\0');
    if (nameEnd <= 0) return std::nullopt;
    const qsizetype versionEnd = description.indexOf('\0', nameEnd + 1);
    if (versionEnd <= nameEnd + 1) return std::nullopt;
    for (qsizetype i = versionEnd; i < description.size(); ++i)
        if (description[i] != '\0') return std::nullopt;
    ReleaseNote note{QString::fromUtf8(description.left(nameEnd)),
                     QString::fromUtf8(description.mid(nameEnd + 1, versionEnd - nameEnd - 1))};
    if (!ParseVersion(note.version) || note.version.trimmed() != note.version) return std::nullopt;
    return note;
}

// The release notes among the notes of one section; false when the section is malformed.
bool CollectNotes(const Bytes& file, quint64 offset, quint64 size, quint64 alignment,
                  QList<QByteArray>& descriptions) {
    const quint64 end = offset + size;
    quint64 at = offset;
    while (at < end) {
        if (end - at < 12) return false;
        const auto nameSize = file.Read(at, 4);
        const auto descriptionSize = file.Read(at + 4, 4);
        const auto type = file.Read(at + 8, 4);
        if (!nameSize || !descriptionSize || !type) return false;
        const quint64 nameAt = at + 12;
        const quint64 descriptionAt = AlignUp(nameAt + *nameSize, alignment);
        const quint64 next = AlignUp(descriptionAt + *descriptionSize, alignment);
        if (descriptionAt > end || *descriptionSize > end - descriptionAt) return false;
        if (file.Slice(nameAt, *nameSize) == kOwner && *type == kReleaseNoteType)
            descriptions << file.Slice(descriptionAt, *descriptionSize);
        at = next;
    }
    return true;
}

}  // namespace

std::optional<ReleaseNote> ReadReleaseNote(const QByteArray& data) {
    const Bytes file(data);
    // e_ident: the magic, the class (1: 32 bit, 2: 64 bit) and little-endian data (1).
    if (!data.startsWith("\x7f"
                         "ELF") ||
        data.size() < 16 || data[5] != 1)
        return std::nullopt;
    const bool wide = data[4] == 2;
    if (!wide && data[4] != 1) return std::nullopt;
    const int word = wide ? 8 : 4;
    const auto sectionsAt = file.Read(wide ? 0x28 : 0x20, word);
    const auto entrySize = file.Read(wide ? 0x3a : 0x2e, 2);
    const auto count = file.Read(wide ? 0x3c : 0x30, 2);
    const quint64 neededEntry = wide ? 64 : 40;
    if (!sectionsAt || !entrySize || !count || *entrySize < neededEntry) return std::nullopt;
    if (!file.Has(*sectionsAt, *entrySize * *count)) return std::nullopt;

    QList<QByteArray> descriptions;
    for (quint64 i = 0; i < *count; ++i) {
        const quint64 header = *sectionsAt + i * *entrySize;
        if (file.Read(header + 4, 4) != kNoteSection) continue;
        const auto offset = file.Read(header + (wide ? 0x18 : 0x10), word);
        const auto size = file.Read(header + (wide ? 0x20 : 0x14), word);
        const auto alignment = file.Read(header + (wide ? 0x30 : 0x20), word);
        if (!offset || !size || !alignment || !file.Has(*offset, *size)) return std::nullopt;
        // Notes are 4-aligned; 64-bit property notes use 8.
        if (!CollectNotes(file, *offset, *size, *alignment == 8 ? 8 : 4, descriptions))
            return std::nullopt;
    }
    // Two notes would leave open which one the signature vouches for.
    if (descriptions.size() != 1) return std::nullopt;
    return ParseDescription(descriptions.first());
}

std::optional<ReleaseNote> ReadReleaseNoteOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestProgram) return std::nullopt;
    return ReadReleaseNote(file.readAll());
}

}  // namespace nuv
