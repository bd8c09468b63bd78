#include "app/CTarvoClientDlg.h"
#include "app/ControlIds.h"
#include "platform/Timers.h"
#include "session/SessionCodec.h"
#include "tunnel/OvpnOutputLines.h"
#include "tunnel/RasTunnel.h"
#include "tunnel/ServiceOvpnTunnel.h"

namespace nuv {
namespace {

// The server answers the reported-list request at once; one that has not answered in this
// time is not there for the client any more. The request changes nothing when answered.
constexpr int kProbeAnswerMs = 5000;

}  // namespace

void CTarvoClientDlg::CheckLinks() {
    // A tunnel coming up, a countdown and a logout are on their own roads already.
    if (!link.TunnelConnected || link.LoggingOut || !link.Tunnel) return;
    if (!TunnelReportsUp()) {
        TakeDeadLinkRoad();
        return;
    }
    // A session still connecting or logging in has its own answer time; one probe at a time.
    if (!session.IsConnected() || IpListRowCount() == 0 ||
        s_.timers->IsRunning(ids::kLinkProbeTimer))
        return;
    if (session.Send(BuildReportedListRequest()) < 0) {
        TakeDeadLinkRoad();
        return;
    }
    probedSocket_ = session.SessionSocket.get();
    s_.timers->Start(ids::kLinkProbeTimer, kProbeAnswerMs);
}

bool CTarvoClientDlg::TunnelReportsUp() {
    // Only the tunnel service's OpenVPN can be asked; a remote-access link has its watcher.
    auto* ovpn = dynamic_cast<ServiceOvpnTunnel*>(link.Tunnel.get());
    return !ovpn || ovpn->IsUp();
}

void CTarvoClientDlg::OnLinkProbeUnanswered() {
    // The probe's session may have been replaced (a reconnect) or ended (a logout) meanwhile.
    const bool sameSession = session.SessionSocket && session.SessionSocket.get() == probedSocket_;
    probedSocket_ = nullptr;
    if (!sameSession || !link.TunnelConnected || link.LoggingOut || !link.Tunnel) return;
    // The session runs through the tunnel: no answer means the tunnel carries nothing more.
    TakeDeadLinkRoad();
}

void CTarvoClientDlg::TakeDeadLinkRoad() {
    if (dynamic_cast<RasTunnel*>(link.Tunnel.get())) {
        OnRasDialEvent(kRasLinkLost, 0);
        return;
    }
    // As OpenVPN's own end; stopped first, so that its late end adds nothing.
    link.Tunnel->Stop();
    OnOvpnEvent(ovpn::kEnded, 0);
}

}  // namespace nuv
