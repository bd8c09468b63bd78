#include "platform/SockDiagSocket.h"

#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace nuv {

SockDiagRequest TcpSockDiagRequest(quint16 type, quint16 flags, quint32 states) {
    SockDiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = type;
    message.header.nlmsg_flags = flags;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = states;
    return message;
}

SockDiagSocket::SockDiagSocket()
    : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    // The kernel answers at once; the bound only guards against one that never does.
    const timeval wait{1, 0};
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

SockDiagSocket::~SockDiagSocket() {
    if (fd_ >= 0) ::close(fd_);
}

bool SockDiagSocket::Send(const SockDiagRequest& message) const {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return fd_ >= 0 &&
           ::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                    sizeof kernel) == static_cast<ssize_t>(sizeof message);
}

ssize_t SockDiagSocket::Receive(char* buffer, std::size_t size) const {
    return fd_ >= 0 ? ::recv(fd_, buffer, size, 0) : -1;
}

bool SockDiagSocket::SendAcknowledged(const SockDiagRequest& message) const {
    if (!Send(message)) return false;
    alignas(nlmsghdr) char answer[256];
    const ssize_t n = Receive(answer, sizeof answer);
    if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return false;
    nlmsghdr header;
    std::memcpy(&header, answer, sizeof header);
    nlmsgerr error;
    std::memcpy(&error, answer + NLMSG_HDRLEN, sizeof error);
    return header.nlmsg_type == NLMSG_ERROR && error.error == 0;
}

}  // namespace nuv
