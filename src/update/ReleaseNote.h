#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace nuv {

// The name and release version that the build writes into every program as an ELF note
// (owner "NUV", type 1; the description is the name, a NUL, the version, a NUL, then only
// NULs). The publisher signs the whole file, so the note says which program a signature is for.
struct ReleaseNote {
    QString name;
    QString version;
};

// Reads the note of a little-endian ELF file (32 or 64 bit) from its section headers. Every
// offset and size is checked against the file; a file that is no such ELF file, has no note,
// more than one, or a malformed one gives nothing.
std::optional<ReleaseNote> ReadReleaseNote(const QByteArray& file);
std::optional<ReleaseNote> ReadReleaseNoteOfFile(const QString& path);

}  // namespace nuv
