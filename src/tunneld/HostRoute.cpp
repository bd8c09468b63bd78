/*
 * Gives one IPv4 server its own /32 route through the gateway that leads to it now, for as long as
 * the object lives. The longest prefix wins, so traffic to the server keeps this path even if a
 * broader route changes. The constructor asks the kernel for the present route, decides outcome_
 * and may add the route; the destructor removes it only if this object added it. Both use Talk,
 * which blocks for one netlink exchange.
 */
#include "tunneld/HostRoute.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace nuv::tunneld {

namespace {

// The kernel reads this as one continuous message. The attribute space has to hold the largest
// request made here: three attributes of 8 bytes each.
struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    char attributes[64];
};

// nlmsg_len serves as the write position, so it must be set before the first attribute. A 4-byte
// value takes 8 bytes with its header and moves the length from 28 to 36. Callers must stay within
// the `attributes` array.
void AddAttribute(RouteRequest& request, unsigned short type, const void* data, size_t size) {
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(RTA_LENGTH(size));
}

RouteRequest Request(unsigned short type, unsigned short flags, quint32 server) {
    RouteRequest request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = type;
    // NLM_F_ACK makes the kernel confirm a success too; Talk relies on that reply to know when to
    // stop.
    request.header.nlmsg_flags = static_cast<unsigned short>(NLM_F_REQUEST | NLM_F_ACK | flags);
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    // All 32 bits count, so the request concerns this one address. `server` is copied as it is and
    // must be in network order.
    request.route.rtm_dst_len = 32;
    AddAttribute(request, RTA_DST, &server, sizeof server);
    return request;
}

// The payload behind a netlink header, without the macro's C cast.
template <typename T>
const T* Payload(const nlmsghdr* m) {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(m) + NLMSG_HDRLEN);
}

// One request and its answers; `take` sees every route message. 0, or the kernel's errno.
int Talk(const RouteRequest& request, const std::function<void(const nlmsghdr*)>& take = {}) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return errno;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // A kernel that never answers must not hold the service.
    const timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    int result = EIO;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        result = errno;
    } else {
        alignas(nlmsghdr) char buffer[8192];
        bool done = false;
        while (!done) {
            // A time-out shows up here as -1 with EAGAIN, which becomes the result.
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                result = n < 0 ? errno : EIO;
                break;
            }
            int left = static_cast<int>(n);
            // One datagram may carry several messages, and the acknowledgement may come in a later
            // one, hence the two loops.
            for (auto* m = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(m, left);
                 m = NLMSG_NEXT(m, left)) {
                if (m->nlmsg_type == NLMSG_ERROR) {
                    const auto* error = Payload<nlmsgerr>(m);
                    // The kernel sends errno negated: -101 becomes 101, ENETUNREACH.
                    result = -error->error;  // 0 is the acknowledgement
                    done = true;
                    break;
                }
                if (m->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (take && m->nlmsg_type == RTM_NEWROUTE) take(m);
            }
        }
    }
    ::close(fd);
    return result;
}

// inet_ntop reads the bytes in memory order, so the address must be in network order.
QString Dotted(quint32 address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

}  // namespace

HostRoute::HostRoute(quint32 server) : server_(server) {
    // The route the kernel would use for the server, as it stands in the table (its own
    // prefix), not the host entry a plain lookup makes up.
    RouteRequest lookup = Request(RTM_GETROUTE, 0, server);
    lookup.route.rtm_flags = RTM_F_FIB_MATCH;
    // -1 means that no route message came. Zero would not do, since it is the prefix of a default
    // route.
    int prefix = -1;
    error_ = Talk(lookup, [&](const nlmsghdr* m) {
        const auto* route = Payload<rtmsg>(m);
        prefix = route->rtm_dst_len;
        int left = static_cast<int>(RTM_PAYLOAD(m));
        for (const rtattr* a = RTM_RTA(route); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
            // The size is checked before copying, so an attribute of another length cannot overrun
            // the member.
            if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) == sizeof gateway_)
                std::memcpy(&gateway_, RTA_DATA(a), sizeof gateway_);
            else if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) == sizeof interfaceIndex_)
                std::memcpy(&interfaceIndex_, RTA_DATA(a), sizeof interfaceIndex_);
        }
    });
    if (error_ == ENETUNREACH || error_ == EHOSTUNREACH || (error_ == 0 && prefix < 0)) {
        outcome_ = Outcome::NoRoute;
        return;
    }
    // outcome_ keeps its initial value, and error_ holds the reason for Describe.
    if (error_ != 0) return;
    // A prefix of 32 is a host route that was there before. A default route (0) or a network route
    // (such as 24) goes on to the next test.
    if (prefix == 32) {
        outcome_ = Outcome::AlreadyThere;
        return;
    }
    // The server is reached directly, so there is no gateway to send its traffic through.
    if (gateway_ == 0) {
        outcome_ = Outcome::OnLink;
        return;
    }
    // NLM_F_EXCL makes the kernel answer EEXIST instead of touching a route that is already there.
    RouteRequest add = Request(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, server);
    add.route.rtm_table = RT_TABLE_MAIN;
    add.route.rtm_protocol = RTPROT_STATIC;
    add.route.rtm_scope = RT_SCOPE_UNIVERSE;
    add.route.rtm_type = RTN_UNICAST;
    AddAttribute(add, RTA_GATEWAY, &gateway_, sizeof gateway_);
    // Naming the interface ties the route to the link that the lookup found.
    if (interfaceIndex_ > 0) AddAttribute(add, RTA_OIF, &interfaceIndex_, sizeof interfaceIndex_);
    error_ = Talk(add);
    // Someone else's route may have appeared since the lookup: it stays theirs.
    if (error_ == EEXIST)
        outcome_ = Outcome::AlreadyThere;
    else if (error_ == 0)
        outcome_ = Outcome::Added;
}

HostRoute::~HostRoute() {
    // For every other outcome the route belongs to someone else or does not exist.
    if (outcome_ != Outcome::Added) return;
    RouteRequest remove = Request(RTM_DELROUTE, 0, server_);
    remove.route.rtm_table = RT_TABLE_MAIN;
    // In a delete request this scope works as a wildcard, so the route's scope does not narrow the
    // match.
    remove.route.rtm_scope = RT_SCOPE_NOWHERE;
    // With the gateway given, a route to the same server through a different gateway does not
    // match and is left in place.
    AddAttribute(remove, RTA_GATEWAY, &gateway_, sizeof gateway_);
    // ESRCH means the route has already gone, which is the wanted state. A destructor has no
    // caller to tell, so other errors are only logged.
    if (const int error = Talk(remove); error != 0 && error != ESRCH)
        qWarning("the host route to %s could not be removed: %s", qPrintable(Dotted(server_)),
                 std::strerror(error));
}

QString HostRoute::Describe() const {
    const QString server = Dotted(server_);
    switch (outcome_) {
        case Outcome::Added:
            return QStringLiteral("host route to %1 via %2 added").arg(server, Dotted(gateway_));
        case Outcome::AlreadyThere:
            return QStringLiteral("a host route to %1 exists already; left alone").arg(server);
        case Outcome::OnLink:
            return QStringLiteral("%1 is on a local link; no host route").arg(server);
        case Outcome::NoRoute:
            return QStringLiteral("no route to %1; no host route").arg(server);
        case Outcome::Failed:
            break;
    }
    // Only a failure gets here, so error_ holds the errno of the lookup or of the attempt to add.
    return QStringLiteral("no host route to %1: %2")
        .arg(server, QString::fromLocal8Bit(std::strerror(error_)));
}

}  // namespace nuv::tunneld
