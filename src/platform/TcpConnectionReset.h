#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace nuv {

// One row of the kernel's IPv4 TCP table. Addresses are in network byte order as
// Ipv4FromText gives them; ports are plain numbers.
struct TcpConnectionEntry {
    quint32 localAddress = 0;
    quint16 localPort = 0;
    quint32 remoteAddress = 0;
    quint16 remotePort = 0;
    int state = 0;  // the kernel's TCP state; 1 is established
    // The socket's owner as the kernel recorded it when the socket was made; none on a line
    // that does not carry it.
    std::optional<uid_t> uid;
    friend bool operator==(const TcpConnectionEntry&, const TcpConnectionEntry&) = default;
};

inline constexpr int kTcpEstablished = 1;

// The rows of /proc/net/tcp (its header line and lines that do not parse are skipped). The
// kernel prints each address as the hexadecimal of its four network-order bytes read as a
// host integer, each port in plain hexadecimal, and the owner's uid in decimal.
QList<TcpConnectionEntry> ParseProcNetTcp(const QByteArray& table);

// Comma-separated dotted addresses (deploy.ini's site groups) in network order; blanks around
// an address are ignored and a text that is not an address is skipped.
QList<quint32> SiteAddressList(const QString& text);

// Resets established TCP connections of this machine: reads the table from /proc and destroys
// each match through the socket-diagnostics netlink interface (SOCK_DESTROY with the
// connection's four-tuple). The kernel sends the peer a reset and the local program sees its
// connection aborted. Needs CAP_NET_ADMIN and a kernel built with CONFIG_INET_DIAG_DESTROY.
class SockDiagConnectionReset final {
public:
    // `tablePath`: the TCP table of the network namespace to work in.
    explicit SockDiagConnectionReset(QString tablePath = QStringLiteral("/proc/net/tcp"))
        : tablePath_(std::move(tablePath)) {}
    // Every established IPv4 connection whose remote end is one of `remoteAddresses` at
    // `remotePort`. Failures are ignored: a connection that stays open only keeps its old route.
    void ResetEstablished(const QList<quint32>& remoteAddresses, quint16 remotePort);

    // Destroys one connection; true when the kernel confirmed it.
    static bool Destroy(const TcpConnectionEntry& connection);

private:
    QString tablePath_;
};

}  // namespace nuv
