#pragma once

#include <QByteArrayView>
#include <map>
#include <vector>

namespace nuv {

// What a batch of rtnetlink messages says about the IPv4 default route of the main table and
// about network links. Anything else (other tables, other prefixes, IPv6, addresses) is left
// out.
struct RouteEvent {
    enum class Kind { DefaultRouteAdded, DefaultRouteRemoved, LinkChanged };
    Kind kind = Kind::LinkChanged;
    int interfaceIndex = 0;  // the route's output link, or the link itself
    bool linkUp = false;     // LinkChanged: administratively up and with a carrier
    bool initial = false;    // part of a dump the watch asked for, not a change
};

// Reads the messages of one netlink datagram. A message whose length leaves the datagram
// ends the batch; a message or attribute too short for what it claims to hold is skipped.
// Nothing here trusts a length it has not checked against what arrived.
std::vector<RouteEvent> ParseRouteMessages(QByteArrayView datagram);

// Whether the datagram holds the end of the dump that was asked for with `sequence`.
bool EndsDump(QByteArrayView datagram, quint32 sequence);

// Follows the default route's link and the state of each link, and tells when a check of the
// connections is due: the default route moved to another link (or came back after it was
// gone), a link that was up went down, or the default route's link came up again after it was
// down. The state that a dump reports is taken in without a check.
class DefaultRouteTracker {
public:
    // True when the event calls for a check.
    bool Apply(const RouteEvent& event);
    int DefaultLink() const { return defaultLink_; }

private:
    int defaultLink_ = 0;  // 0: no default route known
    std::map<int, bool> linkUp_;
};

}  // namespace nuv
