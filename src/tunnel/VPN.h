#pragma once

#include <QString>

namespace nuv {

class TunnelEvents;

// One tunnel to the service's tunnel server. The main window owns exactly one at a time,
// created for the chosen protocol; its events reach the main window as queued calls.
class VPN {
public:
    virtual ~VPN() = default;
    // Removes whatever an earlier run or attempt left behind; harmless when there is nothing.
    virtual void Stop() = 0;
    // Starts bringing the tunnel up and returns at once: 0 when progress will arrive as events
    // to `window`, otherwise a failure code for the failure report.
    virtual int Connect(TunnelEvents* window, const QString& userName, const QString& password,
                        const QString& server) = 0;
    // Takes the tunnel down.
    virtual void Disconnect() = 0;
    // The PC's address inside the tunnel, dotted; empty while unknown.
    virtual QString GetTunnelAddress() = 0;
    // Traffic counters for the tray tool tip; empty when there are none.
    virtual QString GetStatisticsText() = 0;
};

}  // namespace nuv
