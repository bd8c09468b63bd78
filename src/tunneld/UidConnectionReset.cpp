/*
 * Finds one account's TCP connections in the kernel's socket table and has the kernel destroy them
 * over sock_diag netlink. The whole table is first read into a list, then filtered by uid, port
 * and address, and each match goes back to the kernel in a request of its own. Listing and
 * destroying use separate netlink sockets, so an acknowledgement is not mixed with the listing.
 */
#include "tunneld/UidConnectionReset.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cstring>
#include <vector>

#include "platform/SockDiagSocket.h"

namespace nuv::tunneld {
namespace {

// The kernel takes a bit mask of TCP states: state 1 becomes 1 << 1 = 2.
constexpr quint32 kEstablished = 1u << TCP_ESTABLISHED;

// Every established IPv4 TCP socket of the network namespace, as the kernel lists them.
std::vector<inet_diag_msg> EstablishedSockets() {
    std::vector<inet_diag_msg> sockets;
    const SockDiagSocket netlink;
    if (!netlink.Send(
            TcpSockDiagRequest(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, kEstablished)))
        return sockets;
    alignas(nlmsghdr) static thread_local char buffer[32 * 1024];
    for (;;) {
        const ssize_t n = netlink.Receive(buffer, sizeof buffer);
        // A failed or empty receive ends the listing; what was gathered so far is still used.
        if (n <= 0) return sockets;
        // Walked by hand: the netlink macros cast in the old style.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(nlmsghdr)) <= n;) {
            nlmsghdr header;
            std::memcpy(&header, buffer + at, sizeof header);
            // A length below the header size could leave the walk standing still, and one past n
            // would read beyond the received bytes.
            if (header.nlmsg_len < sizeof(nlmsghdr) ||
                at + static_cast<ssize_t>(header.nlmsg_len) > n)
                return sockets;
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) return sockets;
            if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                inet_diag_msg socket;
                std::memcpy(&socket, buffer + at + NLMSG_HDRLEN, sizeof socket);
                sockets.push_back(socket);
            }
            // Messages start on 4-byte boundaries: a length of 73 moves on by 76.
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
}

bool Destroy(const inet_diag_msg& socket) {
    const SockDiagSocket netlink;
    SockDiagRequest message =
        TcpSockDiagRequest(SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK, kEstablished);
    message.request.id = socket.id;  // with its cookie: this very socket, no other
    return netlink.SendAcknowledged(message);
}

}  // namespace

int ResetConnectionsOfUid(uid_t uid, const QList<quint32>& remoteAddresses, quint16 remotePort) {
    if (remoteAddresses.isEmpty()) return 0;
    int reset = 0;
    for (const inet_diag_msg& socket : EstablishedSockets()) {
        // The port is converted to host order, while the address is compared as it stands, in
        // network order.
        if (socket.idiag_uid != uid || ntohs(socket.id.idiag_dport) != remotePort ||
            !remoteAddresses.contains(socket.id.idiag_dst[0]))
            continue;
        if (Destroy(socket)) ++reset;
    }
    return reset;
}

}  // namespace nuv::tunneld
