#pragma once

#include <sys/types.h>

#include <QList>
#include <QtGlobal>

namespace nuv::tunneld {

// Resets the established IPv4 TCP connections that belong to one uid and lead to one of
// `remoteAddresses` (network order) at `remotePort`; other accounts' connections stay. The
// kernel's socket table says whose each connection is; each match is destroyed by its exact
// socket (its cookie), so a connection that took the same addresses meanwhile is not hit.
// Returns how many were reset.
int ResetConnectionsOfUid(uid_t uid, const QList<quint32>& remoteAddresses, quint16 remotePort);

}  // namespace nuv::tunneld
