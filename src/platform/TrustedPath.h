#pragma once

#include <QString>
#include <optional>

namespace nuv {

enum class PathKind { File, Program, Folder };

// Why root must not use `path`, or nothing when it may. Root runs what these paths name and
// reads secrets from them, so every step of the path must be root's and writable by no one
// else: a file or folder that another account could replace would let that account choose what
// root runs. A path must be absolute, without "." or ".." steps and without symbolic links.
// A folder on the way that others may write is accepted only when it is root's and sticky
// (such as /tmp), where no one else can rename or remove root's entries, and never as the
// folder that holds the file or program itself. Used by the tunnel service for its files and
// programs, and by a client running as root for what it hands to the service.
std::optional<QString> UntrustedReason(const QString& path, PathKind kind);

}  // namespace nuv
