#pragma once

#include "tunnel/LeakGuardSwitch.h"

namespace nuv {

class TunnelServiceChannel;

// Switches the guard in the tunnel service. The guard lives as long as this client's
// connection to the service: however the client ends, the service removes it.
class ServiceLeakGuard final : public LeakGuardSwitch {
public:
    explicit ServiceLeakGuard(TunnelServiceChannel& channel) : channel_(channel) {}
    Result Switch(bool enable, bool allowLan) override;

private:
    TunnelServiceChannel& channel_;
};

}  // namespace nuv
