#pragma once

#include "tunnel/VPN.h"

namespace nuv {

// Connection states of a remote-access dial that the main window shows.
namespace ras {
inline constexpr int kPortOpened = 1;
inline constexpr int kDeviceConnected = 3;
inline constexpr int kAuthenticate = 5;
inline constexpr int kAuthProject = 10;
inline constexpr int kAuthenticated = 14;
inline constexpr int kProjected = 18;
inline constexpr int kConnected = 8192;
inline constexpr int kDisconnected = 8193;
}  // namespace ras

// A tunnel dialled through the remote-access layer (PPTP, L2TP). Dial-step events can arrive
// late, so the main window shows the state the layer reports now, not the one in the event.
class RasTunnel : public VPN {
public:
    // Refreshes the connection's status record and returns the connection state it holds;
    // when the layer cannot answer, the record keeps its previous state.
    virtual int QueryConnectStatus() = 0;
};

}  // namespace nuv
