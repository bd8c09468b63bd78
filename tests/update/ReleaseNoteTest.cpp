/*
 * Checks how the name and version recorded inside a program file are read back. The first test
 * locates the note in one well-formed program and gives each row a fresh copy with a single
 * change, so a refusal points to that change. The second reads the note of a program on disk.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/ReleasedProgram.h"
#include "support/TestSupport.h"
#include "update/ReleaseNote.h"

namespace nuv::test {
namespace {

// Writes the lowest byte first, as little-endian ELF fields need: 0xfffffff0 becomes f0 ff ff ff.
// The four bytes from `at` must already exist.
void PutWord(QByteArray& bytes, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

TEST(ReleaseNote, TheBuildsNoteIsReadAndAnythingMalformedIsRefused) {
    const QByteArray program = ReleasedProgram("NuvClient", "1.0.0.10");
    const qsizetype description = ReleaseNoteDescriptionAt(program);
    ASSERT_GT(description, 0);
    // An ELF note starts with three 4-byte words, owner size, description size and type, followed
    // here by a 4-byte owner field: 12 + 4 = 16. Hence head is the owner size, head + 4 the
    // description size and head + 14 the owner's third character.
    const qsizetype head = description - 16;
    const bool wide = program[4] == 2;
    // The section table's file offset is stored at 0x28 in a 64-bit ELF header and at 0x20 in a
    // 32-bit one; class byte 2 means 64-bit.
    const qsizetype sectionTableAt = wide ? 0x28 : 0x20;
    const struct {
        const char* what;
        std::function<void(QByteArray&)> change;
        const char* name;  // nullptr: refused
        // The description holds the name, a zero byte and the version, so after "NuvClient" the
        // version starts at byte 10.
        const char* version;
    } cases[] = {
        {"as the build wrote it", [](QByteArray&) {}, "NuvClient", "1.0.0.10"},
        {"empty file", [](QByteArray& p) { p.clear(); }, nullptr, nullptr},
        {"only the magic", [](QByteArray& p) { p = p.left(4); }, nullptr, nullptr},
        {"script", [](QByteArray& p) { p = "#!/bin/sh\n"; }, nullptr, nullptr},
        {"big-endian", [](QByteArray& p) { p[5] = 2; }, nullptr, nullptr},
        {"unknown class", [](QByteArray& p) { p[4] = 3; }, nullptr, nullptr},
        {"cut in half", [](QByteArray& p) { p = p.left(p.size() / 2); }, nullptr, nullptr},
        {"section table past the end",
         [&](QByteArray& p) { PutWord(p, sectionTableAt, 0xfffffff0u); }, nullptr, nullptr},
        {"another owner", [&](QByteArray& p) { p[head + 14] = 'W'; }, nullptr, nullptr},
        {"description longer than the file",
         [&](QByteArray& p) { PutWord(p, head + 4, 0xffffffffu); }, nullptr, nullptr},
        {"owner name longer than the file", [&](QByteArray& p) { PutWord(p, head, 0xfffffff0u); },
         nullptr, nullptr},
        {"bytes after the version", [&](QByteArray& p) { p[description + 63] = 'x'; }, nullptr,
         nullptr},
        {"empty name", [&](QByteArray& p) { p[description] = '\0'; }, nullptr, nullptr},
        {"no version",
         [&](QByteArray& p) { p.replace(description, 11, QByteArray("NuvClient\0\0", 11)); },
         nullptr, nullptr},
        {"version that is no version",
         [&](QByteArray& p) { p.replace(description + 10, 8, QByteArray("1.0.0.1x", 8)); }, nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray file = program;
        c.change(file);
        const auto note = ReadReleaseNote(file);
        if (!c.name) {
            EXPECT_FALSE(note.has_value());
            continue;
        }
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->name, QString::fromLatin1(c.name));
        EXPECT_EQ(note->version, QString::fromLatin1(c.version));
    }
}

TEST(ReleaseNote, EveryProgramOfTheBuildCarriesItsOwn) {
    const auto note = ReadReleaseNoteOfFile(QStringLiteral(NUV_STANDIN_PROGRAM));
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->name, "StandIn");
    EXPECT_EQ(note->version, QStringLiteral(NUV_CLIENT_VERSION));
}

}  // namespace
}  // namespace nuv::test
