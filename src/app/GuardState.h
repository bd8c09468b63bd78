#pragma once

namespace nuv {

// The leak guard as the subscriber sees it. The guard holds from the moment the tunnel service
// said it does until the logout; while it holds and no tunnel is up (a reconnect countdown, a
// tunnel coming up) nothing reaches the Internet, and the window and the tray say so.
class GuardState {
public:
    void SetHolding(bool holding) { holding_ = holding; }
    bool Holding() const { return holding_; }
    bool BlocksInternet(bool tunnelConnected) const { return holding_ && !tunnelConnected; }

private:
    bool holding_ = false;
};

}  // namespace nuv
