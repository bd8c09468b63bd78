#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

namespace nuv {

// Replaces the file at `path` with `bytes` through a temporary file and one rename: afterwards
// it holds either its old content or all of `bytes`, also when the disk fills up or the
// program is killed halfway. `permissions`, when given, are the new file's from its first
// byte on. False when the new content could not be written; the old file is then untouched.
bool ReplaceFile(const QString& path, const QByteArray& bytes,
                 std::optional<QFileDevice::Permissions> permissions = std::nullopt);

}  // namespace nuv
