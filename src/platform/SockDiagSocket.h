#pragma once

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <sys/types.h>

#include <QtGlobal>
#include <cstddef>

namespace nuv {

// One request to the kernel's socket-diagnostics interface about IPv4 TCP sockets.
struct SockDiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// A request of `type` (SOCK_DIAG_BY_FAMILY, SOCK_DESTROY) with `flags`, for IPv4 TCP sockets
// in the states of the bit set `states`; the socket's ends are left for the caller.
SockDiagRequest TcpSockDiagRequest(quint16 type, quint16 flags, quint32 states);

// A NETLINK_SOCK_DIAG socket. Asking about sockets needs no right; destroying them needs
// CAP_NET_ADMIN.
class SockDiagSocket {
public:
    SockDiagSocket();
    ~SockDiagSocket();
    SockDiagSocket(const SockDiagSocket&) = delete;
    SockDiagSocket& operator=(const SockDiagSocket&) = delete;

    bool Send(const SockDiagRequest& message) const;
    // One datagram of the kernel's answer; 0 or less when none came within a second.
    ssize_t Receive(char* buffer, std::size_t size) const;
    // Sends a request made with NLM_F_ACK and true when the kernel acknowledged it without
    // an error (a socket destroyed, say).
    bool SendAcknowledged(const SockDiagRequest& message) const;

private:
    int fd_;
};

}  // namespace nuv
