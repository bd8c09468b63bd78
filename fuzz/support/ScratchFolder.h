#pragma once

#include <QString>

namespace nuv::fuzz {

// A folder of this process alone for targets that go through files: made on first use, on
// /dev/shm (memory) where it exists, and removed with its contents when the process exits.
const QString& ScratchFolder();

// Writes `bytes` as the whole content of `path`; aborts when it cannot, since a target that
// reads an old file would test nothing.
void WriteWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace nuv::fuzz
