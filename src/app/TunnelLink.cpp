#include "app/TunnelLink.h"

#include "app/ControlIds.h"
#include "platform/Timers.h"
#include "tunnel/PptpClient.h"

namespace nuv {

TunnelLink::~TunnelLink() = default;

void TunnelLink::MarkDown() {
    tunnelConnected_ = false;
    StopRasLinkWatcher();
}

void TunnelLink::StartUsageClock(qint64 now) {
    connectedSince_ = now;
    s_.timers->Start(ids::kUsageClockTimer, 1000);
    usageTimerId_ = ids::kUsageClockTimer;
}

void TunnelLink::StopUsageClock() {
    if (usageTimerId_ == 0) return;
    s_.timers->Stop(ids::kUsageClockTimer);
    usageTimerId_ = 0;
}

void TunnelLink::StartReconnectCountdown() {
    loggingOut_ = false;
    reconnectPending_ = true;
    reconnectTicks_ = 0;
    s_.timers->Start(ids::kReconnectCountdownTimer, 1000);
}

void TunnelLink::ConsumeAttempt() {
    --reconnectsLeft_;
    reconnectTicks_ = 0;
}

TunnelLink::NextStep TunnelLink::AfterLinkLost(int redialOnLinkFailure) const {
    // With redial on, a link lost during a logout still counts as lost.
    if (redialOnLinkFailure > 0)
        return reconnectsLeft_ > 0 ? NextStep::Countdown : NextStep::Logout;
    return loggingOut_ ? NextStep::None : NextStep::Logout;
}

TunnelLink::NextStep TunnelLink::AfterTunnelDown(int redialOnLinkFailure) const {
    // While logging out the tunnel is meant to go down: no reconnection, no second logout.
    if (loggingOut_) return NextStep::None;
    return redialOnLinkFailure > 0 && reconnectsLeft_ > 0 ? NextStep::Countdown : NextStep::Logout;
}

void TunnelLink::StartRasLinkWatcher(std::function<void(quint64)> post) {
    StopRasLinkWatcher();
    auto* ras = dynamic_cast<PptpClient*>(tunnel_.get());
    if (!ras || ras->ConnectionHandle() == 0) return;
    const quint64 watch = linkWatch_;
    // The watcher's thread reads nothing of the main window: it lives only while the link is
    // up, and whether its notice still counts is decided on the window's thread.
    RasLinkWatcher::Hooks hooks;
    hooks.tunnelConnected = [] { return true; };
    hooks.loggingOut = [] { return false; };
    hooks.postLinkLost = [post = std::move(post), watch] { post(watch); };
    linkWatcher_ =
        std::make_unique<RasLinkWatcher>(ras->Layer(), ras->ConnectionHandle(), std::move(hooks));
}

void TunnelLink::StopRasLinkWatcher() {
    ++linkWatch_;
    linkWatcher_.reset();
}

}  // namespace nuv
