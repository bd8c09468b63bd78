#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/TcpConnectionReset.h"

namespace nuv {

// The user that owns the IPv4 TCP socket whose local end is `ends`' local address and port and
// whose remote end is its remote address and port (the state is not looked at), as the kernel
// recorded it when the socket was made. Asked of the socket-diagnostics netlink interface;
// where that does not answer (a kernel without inet_diag), read from `tablePath`. None when no
// such socket is found, or only one in TIME_WAIT or a half-open request, for which the kernel
// reports root whoever made the socket.
std::optional<uid_t> TcpSocketOwner(const TcpConnectionEntry& ends,
                                    const QString& tablePath = QStringLiteral("/proc/net/tcp"));

// The same, read from a /proc/net/tcp table alone.
std::optional<uid_t> TcpSocketOwnerInTable(const QByteArray& table, const TcpConnectionEntry& ends);

}  // namespace nuv
