#pragma once

namespace nuv {

// What tunnels report to the main window. A tunnel never calls these from inside its own
// work: it queues them onto the main window's thread, the way the Windows client posted
// "RasDialEvent" and "OVPNEVENT", so a handler may safely stop or replace the tunnel.
class TunnelEvents {
public:
    virtual ~TunnelEvents() = default;
    // wParam: the connection state of a dial step, or kRasLinkLost; lParam: 0, or the error
    // code of the step that failed.
    virtual void OnRasDialEvent(int wParam, int lParam) = 0;
    // wParam: an OpenVPN event code (tunnel/OvpnOutputLines.h); lParam: always 0.
    virtual void OnOvpnEvent(int wParam, int lParam) = 0;
};

// The link watcher's notice that the remote-access connection is gone.
inline constexpr int kRasLinkLost = 1031;

}  // namespace nuv
