#include "platform/RouteMessages.h"

#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>

namespace nuv {
namespace {

template <typename T>
std::optional<T> ReadAt(QByteArrayView bytes, qsizetype offset) {
    if (offset < 0 || offset + qsizetype(sizeof(T)) > bytes.size()) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

qsizetype AlignedLength(qsizetype length, qsizetype alignment) {
    return (length + alignment - 1) & ~(alignment - 1);
}

// The value of a 32-bit attribute among `attributes`; none when absent or malformed.
std::optional<quint32> U32Attribute(QByteArrayView attributes, unsigned short type) {
    qsizetype offset = 0;
    while (const auto header = ReadAt<rtattr>(attributes, offset)) {
        const qsizetype length = header->rta_len;
        if (length < qsizetype(sizeof(rtattr)) || offset + length > attributes.size()) break;
        if (header->rta_type == type)
            return ReadAt<quint32>(attributes.sliced(offset, length), RTA_LENGTH(0));
        offset += AlignedLength(length, RTA_ALIGNTO);
    }
    return std::nullopt;
}

std::optional<RouteEvent> RouteChange(const nlmsghdr& header, QByteArrayView payload) {
    const auto route = ReadAt<rtmsg>(payload, 0);
    if (!route || route->rtm_family != AF_INET || route->rtm_dst_len != 0 ||
        route->rtm_type != RTN_UNICAST)
        return std::nullopt;
    // rtmsg's size is a multiple of the alignment, so the attributes follow it directly.
    const QByteArrayView attributes = payload.sliced(qsizetype(sizeof(rtmsg)));
    const quint32 table = U32Attribute(attributes, RTA_TABLE).value_or(route->rtm_table);
    if (table != RT_TABLE_MAIN) return std::nullopt;
    // A route through several links at once names none of them here; it is left out.
    const std::optional<quint32> link = U32Attribute(attributes, RTA_OIF);
    if (!link || *link == 0 || *link > 0x7fffffffu) return std::nullopt;
    RouteEvent event;
    event.kind = header.nlmsg_type == RTM_NEWROUTE ? RouteEvent::Kind::DefaultRouteAdded
                                                   : RouteEvent::Kind::DefaultRouteRemoved;
    event.interfaceIndex = int(*link);
    return event;
}

std::optional<RouteEvent> LinkChange(const nlmsghdr& header, QByteArrayView payload) {
    const auto info = ReadAt<ifinfomsg>(payload, 0);
    if (!info || info->ifi_index <= 0) return std::nullopt;
    RouteEvent event;
    event.kind = RouteEvent::Kind::LinkChanged;
    event.interfaceIndex = info->ifi_index;
    const unsigned up = IFF_UP | IFF_RUNNING;
    event.linkUp = header.nlmsg_type == RTM_NEWLINK && (info->ifi_flags & up) == up;
    return event;
}

// Calls `visit` with each whole message's header and payload, in order, until one does not fit.
template <typename Visit>
void ForEachMessage(QByteArrayView datagram, Visit visit) {
    qsizetype offset = 0;
    while (const auto header = ReadAt<nlmsghdr>(datagram, offset)) {
        const qsizetype length = header->nlmsg_len;
        if (length < qsizetype(NLMSG_HDRLEN) || offset + length > datagram.size()) break;
        visit(*header, datagram.sliced(offset + NLMSG_HDRLEN, length - NLMSG_HDRLEN));
        offset += AlignedLength(length, NLMSG_ALIGNTO);
    }
}

}  // namespace

std::vector<RouteEvent> ParseRouteMessages(QByteArrayView datagram) {
    std::vector<RouteEvent> events;
    ForEachMessage(datagram, [&](const nlmsghdr& header, QByteArrayView payload) {
        std::optional<RouteEvent> event;
        switch (header.nlmsg_type) {
            case RTM_NEWROUTE:
            case RTM_DELROUTE:
                event = RouteChange(header, payload);
                break;
            case RTM_NEWLINK:
            case RTM_DELLINK:
                event = LinkChange(header, payload);
                break;
            default:
                break;
        }
        if (event) {
            event->initial = (header.nlmsg_flags & NLM_F_MULTI) != 0;
            events.push_back(*event);
        }
    });
    return events;
}

bool EndsDump(QByteArrayView datagram, quint32 sequence) {
    bool ends = false;
    ForEachMessage(datagram, [&](const nlmsghdr& header, QByteArrayView) {
        ends = ends || (header.nlmsg_type == NLMSG_DONE && header.nlmsg_seq == sequence);
    });
    return ends;
}

bool DefaultRouteTracker::Apply(const RouteEvent& event) {
    switch (event.kind) {
        case RouteEvent::Kind::DefaultRouteAdded: {
            const bool moved = event.interfaceIndex != defaultLink_;
            defaultLink_ = event.interfaceIndex;
            return moved && !event.initial;
        }
        case RouteEvent::Kind::DefaultRouteRemoved:
            // The check comes with the route that replaces it; without one nothing can be
            // reached anyway.
            if (event.interfaceIndex == defaultLink_) defaultLink_ = 0;
            return false;
        case RouteEvent::Kind::LinkChanged: {
            const auto known = linkUp_.find(event.interfaceIndex);
            const bool wasDown = known != linkUp_.end() && !known->second;
            const bool wasUp = known != linkUp_.end() && known->second;
            linkUp_[event.interfaceIndex] = event.linkUp;
            if (event.initial) return false;
            // A link that went down may have carried connections even when the default route
            // left it first (a route moved to another link, then the old one switched off).
            if (!event.linkUp) return wasUp;
            return wasDown && event.interfaceIndex == defaultLink_;
        }
    }
    return false;
}

}  // namespace nuv
