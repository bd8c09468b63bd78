#pragma once

#include "tunnel/SiteConnectionReset.h"

namespace nuv {

class TunnelServiceChannel;

// Asks the tunnel service, which alone may reset connections, to reset this user's
// connections to the deployment's sites. The service reads the site addresses from its own
// configuration and answers only the owner of the tunnel; the client does not wait for it.
class ServiceSiteConnectionReset final : public SiteConnectionReset {
public:
    explicit ServiceSiteConnectionReset(TunnelServiceChannel& channel) : channel_(channel) {}
    void ResetAfterSwitch() override;

private:
    TunnelServiceChannel& channel_;
};

}  // namespace nuv
