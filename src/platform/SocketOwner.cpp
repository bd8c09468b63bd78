#include "platform/SocketOwner.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <QFile>
#include <cstring>

#include "platform/SockDiagSocket.h"

namespace nuv {
namespace {

// The kernel's socket states (include/net/tcp_states.h); the last is not in the C library.
constexpr int kTimeWait = 6;
constexpr int kListen = 10;
constexpr int kNewSynRecv = 12;

// A listener has no peer. For a socket in TIME_WAIT and a half-open request the kernel keeps
// no owner and reports uid 0, whoever made the socket.
bool OwnerKnown(int state) {
    return state != kTimeWait && state != kListen && state != kNewSynRecv;
}

bool SameEnds(const TcpConnectionEntry& a, const TcpConnectionEntry& b) {
    return a.localAddress == b.localAddress && a.localPort == b.localPort &&
           a.remoteAddress == b.remoteAddress && a.remotePort == b.remotePort;
}

// Asks the kernel for the one socket with these ends. None also when the interface is missing.
std::optional<uid_t> OwnerByNetlink(const TcpConnectionEntry& ends) {
    const SockDiagSocket netlink;
    SockDiagRequest message = TcpSockDiagRequest(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST, ~0u);
    message.request.id.idiag_src[0] = ends.localAddress;
    message.request.id.idiag_sport = htons(ends.localPort);
    message.request.id.idiag_dst[0] = ends.remoteAddress;
    message.request.id.idiag_dport = htons(ends.remotePort);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (!netlink.Send(message)) return std::nullopt;
    alignas(nlmsghdr) char answer[1024];
    const ssize_t n = netlink.Receive(answer, sizeof answer);
    if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg)))) return std::nullopt;
    nlmsghdr header;
    std::memcpy(&header, answer, sizeof header);
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    inet_diag_msg socket;
    std::memcpy(&socket, answer + NLMSG_HDRLEN, sizeof socket);
    // The kernel falls back to a listener when no connection has the ends; only the very
    // socket asked for counts.
    const TcpConnectionEntry found{socket.id.idiag_src[0], ntohs(socket.id.idiag_sport),
                                   socket.id.idiag_dst[0], ntohs(socket.id.idiag_dport),
                                   socket.idiag_state,     std::nullopt};
    if (socket.idiag_family != AF_INET || !SameEnds(found, ends) || !OwnerKnown(found.state))
        return std::nullopt;
    return socket.idiag_uid;
}

}  // namespace

std::optional<uid_t> TcpSocketOwnerInTable(const QByteArray& table,
                                           const TcpConnectionEntry& ends) {
    for (const TcpConnectionEntry& entry : ParseProcNetTcp(table))
        if (SameEnds(entry, ends) && OwnerKnown(entry.state)) return entry.uid;
    return std::nullopt;
}

std::optional<uid_t> TcpSocketOwner(const TcpConnectionEntry& ends, const QString& tablePath) {
    if (const std::optional<uid_t> owner = OwnerByNetlink(ends)) return owner;
    QFile table(tablePath);
    if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
    // /proc files report no size; readAll reads until the end.
    return TcpSocketOwnerInTable(table.readAll(), ends);
}

}  // namespace nuv
