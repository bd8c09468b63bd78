#pragma once

#include <QString>
#include <optional>

namespace nuv::tunneld {

enum class PathKind { File, Program, Folder };

// Why the service must not use `path`, or nothing when it may. Root runs what these paths name
// and reads secrets from them, so every step of the path must be root's and writable by no one
// else: a file or folder that another account could replace would let that account choose what
// root runs. A path must be absolute and hold no symbolic link (the service's own files need
// none). Folders writable by others are refused unless they are root's sticky folders (such as
// /tmp), where no one else can rename or remove root's entries.
std::optional<QString> UntrustedReason(const QString& path, PathKind kind);

}  // namespace nuv::tunneld
