#include "tunnel/ServiceSiteConnectionReset.h"

#include "tunnel/TunnelServiceChannel.h"

namespace nuv {

void ServiceSiteConnectionReset::ResetAfterSwitch() {
    // Only a tunnel of this client's own makes a switch; without a connection to the service
    // there is no tunnel to switch on, so nothing is sent.
    channel_.Tell(tunnelproto::ResetSiteConnections{});
}

}  // namespace nuv
