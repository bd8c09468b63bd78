#pragma once

#include <QString>

namespace nuv {

// One tunnel to the service's tunnel server. The main window owns exactly one at a time,
// created for the chosen protocol; its events reach the main window as queued calls.
class VPN {
public:
    virtual ~VPN() = default;
    // Removes whatever an earlier run or attempt left behind.
    virtual void Stop() = 0;
    // Starts bringing the tunnel up; progress and the result arrive as events.
    virtual void Connect() = 0;
    // Takes the tunnel down.
    virtual void Disconnect() = 0;
    // The PC's address inside the tunnel, dotted; empty while unknown.
    virtual QString GetTunnelAddress() = 0;
    // Traffic counters for the tray tool tip; empty when there are none.
    virtual QString GetStatisticsText() = 0;
};

}  // namespace nuv
