/*
 * Builds netlink datagrams byte by byte, checks which events the parser takes from them, and then
 * checks when a tracker fed with such events asks for a check. The helpers nest: an attribute goes
 * into a route, a route or link into a message, and messages are joined into a datagram. No socket
 * is opened, so the machine's real routes play no part. The tracker's test builds its events
 * directly and does not depend on the parser.
 */
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <QByteArray>
#include <cstring>

#include "platform/RouteMessages.h"

namespace nuv::test {
namespace {

using Kind = RouteEvent::Kind;

QByteArray Bytes(const void* data, size_t size) {
    return QByteArray(static_cast<const char*>(data), qsizetype(size));
}

// Netlink messages start on 4-byte boundaries, so 34 bytes grow to 36 and 36 stay as they are.
// Without this, a second message joined to the first could start in the wrong place.
QByteArray Padded(QByteArray bytes) {
    while (bytes.size() % 4) bytes.append('\0');
    return bytes;
}

QByteArray U32Attribute(unsigned short type, quint32 value) {
    rtattr header{};
    // The length covers the 4-byte header and the 4-byte value, 8 in all, so attributes can be
    // joined without padding.
    header.rta_len = RTA_LENGTH(sizeof value);
    header.rta_type = type;
    return Bytes(&header, sizeof header) + Bytes(&value, sizeof value);
}

// One netlink message; `claimedLength` other than 0 overrides the length word.
QByteArray Message(unsigned short type, const QByteArray& payload, unsigned short flags = 0,
                   quint32 claimedLength = 0) {
    nlmsghdr header{};
    // The length leaves out the padding added below. A default route with one attribute has 12 + 8
    // bytes of payload, so with the 16-byte header the word says 36.
    header.nlmsg_len = claimedLength ? claimedLength : quint32(NLMSG_HDRLEN + payload.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    return Padded(Bytes(&header, sizeof header) + payload);
}

// A `dstLength` of 0 makes it a default route; 24 would make it a route to a network.
QByteArray Route(unsigned char dstLength, const QByteArray& attributes,
                 unsigned char family = AF_INET, unsigned char table = RT_TABLE_MAIN) {
    rtmsg route{};
    route.rtm_family = family;
    route.rtm_dst_len = dstLength;
    route.rtm_table = table;
    route.rtm_type = RTN_UNICAST;
    return Bytes(&route, sizeof route) + attributes;
}

QByteArray Link(int index, unsigned flags) {
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = flags;
    return Bytes(&info, sizeof info);
}

// A link counts as up only with both flags; `IFF_UP` alone is reported as down.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

struct ParseCase {
    const char* what;
    QByteArray datagram;
    std::vector<std::pair<Kind, int>> expected;  // kind and link of each event
};

TEST(RouteMessages, TakeOnlyWhatTheyCanTrust) {
    const QByteArray defaultVia3 = Route(0, U32Attribute(RTA_OIF, 3));
    const QByteArray whole = Message(RTM_NEWROUTE, defaultVia3);
    // A route cut to 18 bytes makes a 34-byte message that padding fills up to 36, so the parser
    // must keep to the message's own length and not read the padding as the rest of the attribute.
    // A length of 4096 runs past the datagram: that message is dropped, but the whole one before
    // it still counts. A length of 8 is less than the 16-byte header and gives no place to go on
    // from, so the whole message after it is lost too.
    const std::vector<ParseCase> cases = {
        {"a default route", whole, {{Kind::DefaultRouteAdded, 3}}},
        {"its removal", Message(RTM_DELROUTE, defaultVia3), {{Kind::DefaultRouteRemoved, 3}}},
        {"a route to a network", Message(RTM_NEWROUTE, Route(24, U32Attribute(RTA_OIF, 3))), {}},
        {"IPv6", Message(RTM_NEWROUTE, Route(0, U32Attribute(RTA_OIF, 3), AF_INET6)), {}},
        {"another table by its attribute",
         Message(RTM_NEWROUTE, Route(0, U32Attribute(RTA_TABLE, 100) + U32Attribute(RTA_OIF, 3))),
         {}},
        {"another table in the header", Message(RTM_NEWROUTE, Route(0, U32Attribute(RTA_OIF, 3),
                                                                    AF_INET, RT_TABLE_LOCAL)),
         {}},
        {"no output link", Message(RTM_NEWROUTE, Route(0, U32Attribute(RTA_PRIORITY, 5))), {}},
        {"links up and down",
         Message(RTM_NEWLINK, Link(2, kUp)) + Message(RTM_NEWLINK, Link(2, IFF_UP)) +
             Message(RTM_DELLINK, Link(4, kUp)),
         {{Kind::LinkChanged, 2}, {Kind::LinkChanged, 2}, {Kind::LinkChanged, 4}}},
        {"a link index of 0", Message(RTM_NEWLINK, Link(0, kUp)), {}},
        {"a route header cut short", Message(RTM_NEWROUTE, defaultVia3.left(6)), {}},
        {"an attribute longer than its message",
         Message(RTM_NEWROUTE, Route(0, U32Attribute(RTA_OIF, 3)).left(int(sizeof(rtmsg)) + 6)),
         {}},
        {"a message longer than the datagram, after a whole one",
         whole + Message(RTM_NEWROUTE, defaultVia3, 0, 4096), {{Kind::DefaultRouteAdded, 3}}},
        {"a length word below the header's size", Message(RTM_NEWROUTE, defaultVia3, 0, 8) + whole,
         {}},
        {"a datagram cut inside the header", whole.left(10), {}},
        {"an empty datagram", QByteArray(), {}},
        {"other message types between",
         Message(NLMSG_NOOP, QByteArray(8, 'x')) + whole + Message(RTM_NEWADDR, QByteArray(8, 0)),
         {{Kind::DefaultRouteAdded, 3}}},
    };
    for (const ParseCase& c : cases) {
        std::vector<std::pair<Kind, int>> got;
        for (const RouteEvent& e : ParseRouteMessages(c.datagram))
            got.emplace_back(e.kind, e.interfaceIndex);
        // Comparing the vectors also checks the number and the order of the events.
        EXPECT_EQ(got, c.expected) << c.what;
    }

    // Whether a link counts as up; a dump's messages are marked as such.
    const auto events = ParseRouteMessages(Message(RTM_NEWLINK, Link(2, kUp), NLM_F_MULTI) +
                                           Message(RTM_NEWLINK, Link(2, IFF_UP)));
    ASSERT_EQ(events.size(), 2u);
    // `initial` comes from `NLM_F_MULTI`, which marks the answers to a dump; the second message
    // lacks it.
    EXPECT_TRUE(events[0].linkUp && events[0].initial);
    EXPECT_FALSE(events[1].linkUp || events[1].initial);
}

TEST(RouteMessages, TheEndOfADumpIsFoundByItsNumber) {
    // Built by hand because `Message` leaves the sequence number at 0, and that number is what is
    // tested here.
    nlmsghdr done{};
    // The 16-byte header and a 4-byte payload, which is appended to the datagram separately.
    done.nlmsg_len = NLMSG_HDRLEN + 4;
    done.nlmsg_type = NLMSG_DONE;
    done.nlmsg_seq = 7;
    // The end marker stands behind another message, so it is found only by stepping over that one.
    const QByteArray datagram = Message(RTM_NEWLINK, Link(2, kUp), NLM_F_MULTI) +
                                Bytes(&done, sizeof done) + QByteArray(4, '\0');
    EXPECT_TRUE(EndsDump(datagram, 7));
    EXPECT_FALSE(EndsDump(datagram, 8));
    // The header with its type and number is still whole, but 18 bytes are left of the 20 it
    // claims, so it does not count.
    EXPECT_FALSE(EndsDump(datagram.left(datagram.size() - 2), 7));
}

// The fields are filled by position: kind, link, up, initial. The last two are both bool, so
// swapping them in `RouteEvent` would still compile and quietly change these events.
RouteEvent Added(int link, bool initial = false) {
    return {Kind::DefaultRouteAdded, link, false, initial};
}
RouteEvent Removed(int link) { return {Kind::DefaultRouteRemoved, link, false, false}; }
RouteEvent LinkState(int link, bool up, bool initial = false) {
    return {Kind::LinkChanged, link, up, initial};
}

struct TrackCase {
    const char* what;
    std::vector<RouteEvent> events;
    // One entry for each event, in the same order, so both lists need the same length.
    std::vector<bool> checks;  // whether each event called for a check
};

TEST(DefaultRouteTracker, AsksForACheckWhenTheWayOutChanges) {
    // Events from a dump only set the starting state. After that a route on a new link asks for a
    // check, and writing it again does not: links 2, 5, 5 give false, true, false. A removal asks
    // for nothing itself, but the route's return does, even on the same link. A link going down
    // asks if it was seen up before, even when the route has already left it; a link coming up
    // asks only if the route uses it and it had gone down.
    const std::vector<TrackCase> cases = {
        {"the state a dump reports", {LinkState(2, true, true), Added(2, true)}, {false, false}},
        {"the route moves to another link, then is written again",
         {Added(2, true), Added(5), Added(5)}, {false, true, false}},
        {"removed, then back on the same link", {Added(2, true), Removed(2), Added(2)},
         {false, false, true}},
        {"the removal of a route on another link", {Added(2, true), Removed(5), Added(2)},
         {false, false, false}},
        {"its link goes down and up",
         {LinkState(2, true, true), Added(2, true), LinkState(2, false), LinkState(2, true)},
         {false, false, true, true}},
        {"the route moves, then the old link goes down",
         {LinkState(2, true, true), Added(2, true), Added(5), LinkState(2, false)},
         {false, false, true, true}},
        {"another link comes up, or one never seen up goes down",
         {Added(2, true), LinkState(5, true), LinkState(6, false)}, {false, false, false}},
        {"its link reported up twice", {Added(2, true), LinkState(2, true), LinkState(2, true)},
         {false, false, false}},
        {"a first route after none", {Added(3)}, {true}},
    };
    for (const TrackCase& c : cases) {
        // The tracker remembers the route and the links between events, so each case needs a new
        // one and its events have to be applied in order.
        DefaultRouteTracker tracker;
        std::vector<bool> got;
        for (const RouteEvent& e : c.events) got.push_back(tracker.Apply(e));
        EXPECT_EQ(got, c.checks) << c.what;
    }
}

}  // namespace
}  // namespace nuv::test
