#pragma once

namespace nuv {

// After a switch, connections that the subscriber's programs hold to the service's sites still
// leave by the old address; resetting them makes the programs connect again by the new one.
// Which sites, and whose connections, is decided where the right to reset lives.
class SiteConnectionReset {
public:
    virtual ~SiteConnectionReset() = default;
    // Failures are ignored: a connection that stays open only keeps its old route.
    virtual void ResetAfterSwitch() = 0;
};

}  // namespace nuv
