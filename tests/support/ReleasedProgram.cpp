/*
 * Makes test programs by patching a prebuilt one: it finds the release note by its 16-byte head
 * and overwrites the 64-byte description behind it with a name and version. The new description is
 * padded to the size of the old, so the bytes after it keep their offsets, which an ELF file
 * depends on.
 */
#include "support/ReleasedProgram.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// Sizes 4 and 64, type 1, owner "NUV": the head of the build's release note.
const QByteArray kNoteHead("\x04\0\0\0\x40\0\0\0\x01\0\0\0NUV\0", 16);
constexpr qsizetype kDescriptionSize = 64;

}  // namespace

qsizetype ReleaseNoteDescriptionAt(const QByteArray& program) {
    const qsizetype at = program.indexOf(kNoteHead);
    EXPECT_GE(at, 0) << "the stand-in carries no release note";
    EXPECT_EQ(program.indexOf(kNoteHead, at + 1), -1) << "the stand-in carries two notes";
    return at < 0 ? -1 : at + kNoteHead.size();
}

QByteArray ReleasedProgram(const QString& name, const QString& version) {
    static const QByteArray standIn = ReadBytes(QStringLiteral(NUV_STANDIN_PROGRAM));
    QByteArray program = standIn;
    const qsizetype at = ReleaseNoteDescriptionAt(program);
    QByteArray description = name.toUtf8() + '\0' + version.toUtf8() + '\0';
    EXPECT_LE(description.size(), kDescriptionSize);
    // "app" and "1.0" take 4 bytes each with their terminators, so 56 zeros follow.
    description.append(kDescriptionSize - description.size(), '\0');
    if (at >= 0) program.replace(at, kDescriptionSize, description);
    return program;
}

}  // namespace nuv::test
