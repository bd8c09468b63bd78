#pragma once

#include <sys/types.h>

#include <QString>
#include <optional>

namespace nuv::tunneld {

// The listening socket that systemd passed (socket activation: LISTEN_PID is this process and
// LISTEN_FDS counts the descriptors from 3). Nothing when systemd passed none. The variables
// are removed, so that no program the service starts takes them for its own.
std::optional<int> SocketFromSystemd(QString* why);

// Binds a Unix socket at `path` that only root and `group` may open (0660 root:group), made
// with that mode from the start. A stale socket left at `path` is replaced; any other file
// there is not.
std::optional<int> ListenOn(const QString& path, gid_t group, QString* why);

}  // namespace nuv::tunneld
