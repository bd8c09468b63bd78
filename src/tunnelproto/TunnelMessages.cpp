/*
 * Finds a message's type byte by using its variant index as a position in a table, so each table
 * must follow the order of alternatives in Request or Event.
 */
#include "tunnelproto/TunnelMessages.h"

#include <iterator>

namespace nuv::tunnelproto {

RequestType TypeOf(const Request& request) {
    static constexpr RequestType kTypes[] = {
        RequestType::OpenVpnUp, RequestType::PptpUp, RequestType::L2tpUp,
        RequestType::Down,      RequestType::Status, RequestType::ResetSiteConnections,
        RequestType::Guard,
    };
    // Catches a missing or extra entry, but not two swapped ones.
    static_assert(std::size(kTypes) == std::variant_size_v<Request>);
    return kTypes[request.index()];
}

EventType TypeOf(const Event& event) {
    static constexpr EventType kTypes[] = {
        EventType::Answer,        EventType::OvpnEvent,   EventType::RasEvent,
        EventType::TunnelAddress, EventType::TunnelEnded, EventType::StatusReport,
    };
    static_assert(std::size(kTypes) == std::variant_size_v<Event>);
    return kTypes[event.index()];
}

}  // namespace nuv::tunnelproto
