#pragma once

#include <QString>

#include "tunnel/RasLayer.h"

namespace nuv {

// The phone book: an INI file with one section per entry, whose keys are the entry's fields.
// Option words are written in hexadecimal, as the remote-access documentation shows them.
//   [NUV]
//   Options=0x30010010
//   LocalPhoneNumber=203.0.113.7
//   ...
// Returns a remote-access code (0, or kErrorCannotOpenPhonebook when the file cannot be
// written).
int WriteRasEntry(const QString& phoneBook, const QString& entryName, const RasEntry& entry);

// kErrorCannotFindPhonebookEntry when the file or the section is missing.
int ReadRasEntry(const QString& phoneBook, const QString& entryName, RasEntry* entry);

}  // namespace nuv
