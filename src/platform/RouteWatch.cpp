#include "platform/RouteWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace nuv {

RouteWatch::RouteWatch() = default;

RouteWatch::~RouteWatch() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool RouteWatch::Start(std::function<void()> onChange) {
    if (fd_ >= 0) return true;
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_LINK;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    onChange_ = std::move(onChange);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &RouteWatch::ReadNotifications);
    // Where things stand now, so that only what changes after this asks for a check. One dump
    // at a time: the links first, the routes once their dump has been read.
    AskForDump(RTM_GETLINK);
    linkDump_ = sequence_;
    return true;
}

bool RouteWatch::AskForDump(int type) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = static_cast<unsigned short>(type);
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++sequence_;
    request.body.rtgen_family = type == RTM_GETROUTE ? AF_INET : AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) == sizeof request;
}

void RouteWatch::ReadNotifications() {
    alignas(nlmsghdr) char buffer[32768];
    bool due = false;
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (got < 0) {
            // Notifications lost to a full queue: what changed is unknown, so check.
            if (errno == ENOBUFS) due = true;
            if (errno == EINTR || errno == ENOBUFS) continue;
            break;  // EAGAIN: all read
        }
        // Only the kernel speaks on this socket; anything else is not believed.
        if (sender.nl_pid != 0 || got == 0) continue;
        const QByteArrayView datagram(buffer, got);
        for (const RouteEvent& event : ParseRouteMessages(datagram))
            due = tracker_.Apply(event) || due;
        if (EndsDump(datagram, linkDump_)) AskForDump(RTM_GETROUTE);
    }
    if (due && onChange_) onChange_();
}

}  // namespace nuv
