#pragma once

#include <QString>
#include <QStringList>

#include "tunneld/LeakGuardRules.h"

namespace nuv::tunneld {

// The addresses the guard lets through, looked up by the service itself: the names come from
// the deployment's settings and the system's resolver files, never from a client. What is not
// a valid name or address is left out and named in `ignored`.
struct GuardHosts {
    QList<GuardEndpoint> endpoints;
    QStringList ignored;
};

// Host name or literal address → its addresses (IPv4 and IPv6), each with the given paths.
// A name that does not resolve gives nothing (and a line in `ignored`).
GuardHosts ResolveGuardHost(const QString& host,
                            const QList<std::pair<GuardTransport, quint16>>& paths);

// The web API (its `:port`, or https and http) and the failure report, from deploy.ini's text.
GuardHosts DeploymentHosts(const QString& webHost, const QString& reportHost, int reportPort);

// The `nameserver` lines of resolver files (resolv.conf format); files that are missing are
// skipped. Bad entries are left out and named.
QStringList ResolversFrom(const QStringList& files, QStringList* ignored);

}  // namespace nuv::tunneld
