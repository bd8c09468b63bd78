#pragma once

#include <sys/types.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace nuv::tunneld {

// Where one allowed path leads. Gre and Esp carry no port; only root's raw sockets and the
// kernel's IPsec send them, so they need no owner.
enum class GuardTransport { Tcp, Udp, Gre, Esp };

struct GuardEndpoint {
    QString address;  // a literal IPv4 or IPv6 address; anything else is ignored
    GuardTransport transport = GuardTransport::Tcp;
    quint16 port = 0;
    friend bool operator==(const GuardEndpoint&, const GuardEndpoint&) = default;
};

// Everything the guard's table depends on. The table drops the machine's outgoing and
// forwarded traffic but for these paths.
struct LeakGuardInput {
    // The tunnel server as the service's own tunnel programs reach it (socket owner
    // `serviceUid`), so no other program can use the way around the tunnel.
    QList<GuardEndpoint> tunnelServer;
    uid_t serviceUid = 0;
    // Reached by any program: the web API and the failure report (a re-login must work with
    // the tunnel down) and the session server on the tunnel server.
    QList<GuardEndpoint> serviceHosts;
    // The system's resolvers: open only while no tunnel device is up, so that once the tunnel
    // is up no name is asked outside it.
    QStringList resolvers;
    QString tunnelDevice;  // empty while no tunnel is up
    bool allowLan = false;
};

struct LeakGuardScript {
    QString text;         // for `nft -f -`: the whole table, replaced in one transaction
    QStringList ignored;  // inputs left out, each with the reason, for the log
};

inline constexpr char kGuardTableName[] = "nuvclient_guard";

// Pure: the same input gives the same text. Every address and name is checked and written in
// its canonical form; what fails a check never reaches the text.
LeakGuardScript BuildLeakGuardScript(const LeakGuardInput& input);

// The canonical text of a literal IPv4 or IPv6 address (no zone, no prefix), or empty.
QString CanonicalAddress(const QString& text);
// Whether `name` can be an interface name: 1 to 15 characters of A-Z a-z 0-9 _ . -
bool IsInterfaceName(const QString& name);

}  // namespace nuv::tunneld
