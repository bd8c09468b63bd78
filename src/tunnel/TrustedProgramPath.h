#pragma once

#include <QString>
#include <optional>

namespace nuv {

// Why a client running as root must not hand `path` to a program that root runs, or nothing
// when it may. Every step of the path must be root's and writable by no one else, or another
// account could put its own program there: absolute, no "." or "..", no symbolic link, the
// file regular and executable. Folders on the way that others may write are accepted only when
// they are root's sticky folders (/tmp), where no one else can rename or remove root's entries.
std::optional<QString> UntrustedProgramReason(const QString& path);

}  // namespace nuv
