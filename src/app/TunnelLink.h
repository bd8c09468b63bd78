#pragma once

#include <functional>
#include <memory>

#include "app/ClientServices.h"
#include "tunnel/RasLinkWatcher.h"
#include "tunnel/VPN.h"

namespace nuv {

// The tunnel, the flags the main window keeps about it, the reconnect countdown with its
// budget, the usage clock and the remote-access link watcher. Only this object writes these
// fields. The three flags stay separate: a logout may be under way while the tunnel is still
// up, or while a countdown is pending. This object decides what a loss leads to; the main
// window carries it out (it waits, asks and talks to the other parts).
class TunnelLink {
public:
    enum class NextStep { None, Countdown, Logout };

    explicit TunnelLink(const ClientServices& services) : s_(services) {}
    ~TunnelLink();
    TunnelLink(const TunnelLink&) = delete;
    TunnelLink& operator=(const TunnelLink&) = delete;

    const std::unique_ptr<VPN>& Tunnel{tunnel_};
    const bool& TunnelConnected{tunnelConnected_};
    const bool& ReconnectPending{reconnectPending_};
    const bool& LoggingOut{loggingOut_};
    const int& ReconnectsLeft{reconnectsLeft_};
    const int& ReconnectTicks{reconnectTicks_};
    const qint64& ConnectedSince{connectedSince_};
    const int& UsageTimerId{usageTimerId_};

    void SetTunnel(std::unique_ptr<VPN> tunnel) { tunnel_ = std::move(tunnel); }
    void DropTunnel() { tunnel_.reset(); }
    // At the exit: no tunnel from now on, but the object lives until this link ends. A call of
    // it (Connect, Disconnect) may be waiting further up the stack with the events dispatched
    // meanwhile, and the exit may be one of those events.
    void RetireTunnel() { retiredTunnel_ = std::move(tunnel_); }

    void MarkConnected() { tunnelConnected_ = true; }
    // The flag only; the tunnel-down event that follows a logout does the rest.
    void ClearConnected() { tunnelConnected_ = false; }
    // The flag, and the link is no longer watched.
    void MarkDown();
    void BeginLogout() { loggingOut_ = true; }
    void EndLogout() { loggingOut_ = false; }
    void EndReconnecting() { reconnectPending_ = false; }

    void StartUsageClock(qint64 now);
    void StopUsageClock();

    // The whole budget of reconnect attempts again.
    void RestoreBudget(int attempts) { reconnectsLeft_ = attempts; }
    void StartReconnectCountdown();
    void AdvanceCountdown() { ++reconnectTicks_; }
    // The options changed the countdown's length: it counts from the start.
    void RestartCountdown() { reconnectTicks_ = 0; }
    // The countdown ended and one attempt is made.
    void ConsumeAttempt();

    // What follows a remote-access link lost, and an OpenVPN tunnel gone down.
    NextStep AfterLinkLost(int redialOnLinkFailure) const;
    NextStep AfterTunnelDown(int redialOnLinkFailure) const;

    // Watches the remote-access link that is up; `post` gets the watch's number from the
    // watcher's thread and must only queue.
    void StartRasLinkWatcher(std::function<void(quint64 watch)> post);
    void StopRasLinkWatcher();
    // False for a notice of a watcher that was replaced or stopped.
    bool IsCurrentWatch(quint64 watch) const { return watch == linkWatch_; }
    const RasLinkWatcher* LinkWatcher() const { return linkWatcher_.get(); }

private:
    const ClientServices& s_;
    std::unique_ptr<VPN> tunnel_;
    std::unique_ptr<VPN> retiredTunnel_;
    bool tunnelConnected_ = false;
    bool reconnectPending_ = false;
    bool loggingOut_ = false;
    int reconnectsLeft_ = 0;
    int reconnectTicks_ = 0;
    qint64 connectedSince_ = 0;
    int usageTimerId_ = 0;
    quint64 linkWatch_ = 0;  // counts the watchers; a notice of an older one is stale
    // After the tunnel, so the watcher's thread has ended before the tunnel goes.
    std::unique_ptr<RasLinkWatcher> linkWatcher_;
};

}  // namespace nuv
