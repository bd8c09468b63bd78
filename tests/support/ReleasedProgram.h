#pragma once

#include <QByteArray>
#include <QString>

namespace nuv::test {

// A real program (the test stand-in, see support/standin) whose release note names `name` and
// `version`, as the publisher's build would make it. It runs, and records each run in
// "<path>.ran" with its note's version and its arguments.
QByteArray ReleasedProgram(const QString& name, const QString& version);

// Where the note's 64-byte description starts in a program made by ReleasedProgram.
qsizetype ReleaseNoteDescriptionAt(const QByteArray& program);

}  // namespace nuv::test
