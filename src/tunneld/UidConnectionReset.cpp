#include "tunneld/UidConnectionReset.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace nuv::tunneld {
namespace {

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

class NetlinkSocket {
public:
    NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
        // The kernel answers at once; the bound only guards against one that never does.
        const timeval wait{1, 0};
        if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~NetlinkSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    bool Send(const DiagRequest& message) const {
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        return fd_ >= 0 && ::sendto(fd_, &message, sizeof message, 0,
                                    reinterpret_cast<const sockaddr*>(&kernel),
                                    sizeof kernel) == static_cast<ssize_t>(sizeof message);
    }
    ssize_t Receive(char* buffer, size_t size) const { return ::recv(fd_, buffer, size, 0); }

private:
    int fd_;
};

DiagRequest EstablishedTcp(quint16 type, quint16 flags) {
    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = type;
    message.header.nlmsg_flags = flags;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << TCP_ESTABLISHED;
    return message;
}

// Every established IPv4 TCP socket of the network namespace, as the kernel lists them.
std::vector<inet_diag_msg> EstablishedSockets() {
    std::vector<inet_diag_msg> sockets;
    NetlinkSocket netlink;
    if (!netlink.Send(EstablishedTcp(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP)))
        return sockets;
    alignas(nlmsghdr) static thread_local char buffer[32 * 1024];
    for (;;) {
        const ssize_t n = netlink.Receive(buffer, sizeof buffer);
        if (n <= 0) return sockets;
        // Walked by hand: the netlink macros cast in the old style.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(nlmsghdr)) <= n;) {
            nlmsghdr header;
            std::memcpy(&header, buffer + at, sizeof header);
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
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
}

bool Destroy(const inet_diag_msg& socket) {
    NetlinkSocket netlink;
    DiagRequest message = EstablishedTcp(SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK);
    message.request.id = socket.id;  // with its cookie: this very socket, no other
    if (!netlink.Send(message)) return false;
    alignas(nlmsghdr) char answer[256];
    const ssize_t n = netlink.Receive(answer, sizeof answer);
    if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return false;
    nlmsghdr header;
    std::memcpy(&header, answer, sizeof header);
    nlmsgerr error;
    std::memcpy(&error, answer + NLMSG_HDRLEN, sizeof error);
    return header.nlmsg_type == NLMSG_ERROR && error.error == 0;
}

}  // namespace

int ResetConnectionsOfUid(uid_t uid, const QList<quint32>& remoteAddresses, quint16 remotePort) {
    if (remoteAddresses.isEmpty()) return 0;
    int reset = 0;
    for (const inet_diag_msg& socket : EstablishedSockets()) {
        if (socket.idiag_uid != uid || ntohs(socket.id.idiag_dport) != remotePort ||
            !remoteAddresses.contains(socket.id.idiag_dst[0]))
            continue;
        if (Destroy(socket)) ++reset;
    }
    return reset;
}

}  // namespace nuv::tunneld
