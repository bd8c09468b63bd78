#include "tunnel/ServiceOvpnTunnel.h"

#include "platform/MessagePump.h"
#include "platform/Prompt.h"
#include "tunnel/OvpnCommandLine.h"
#include "tunnel/OvpnOutputLines.h"
#include "tunnel/TapAdapter.h"
#include "tunnel/TunnelEvents.h"
#include "tunnelproto/TunnelFieldRules.h"
#include "webapi/FormPoster.h"

namespace nuv {

using namespace tunnelproto;

namespace {

// Disconnect's wait: long enough for OpenVPN to close the tunnel device and remove its routes.
constexpr int kExitWaitMilliseconds = 1000;
// Events of the first moments may already be handled before Connect returns.
constexpr int kStartWaitMilliseconds = 200;

// The events after which OpenVPN's end needs no "ended" event of its own.
bool ExplainsTheEnd(int code) {
    return code == ovpn::kRefused || code == ovpn::kAuthFailed || code == ovpn::kTapDriverTooOld ||
           code == ovpn::kTunnelDeviceNotPermitted;
}

}  // namespace

int OvpnConnectFailure(const ServiceReply& reply) {
    return ServiceFailureCode(reply).value_or(ServiceOvpnTunnel::kStartFailed);
}

ServiceOvpnTunnel::ServiceOvpnTunnel(OvpnSetup setup, TunnelServiceChannel& channel)
    : setup_(std::move(setup)), channel_(channel) {}

ServiceOvpnTunnel::~ServiceOvpnTunnel() {
    channel_.Forget(this);
    if (live_) TakeDown();
}

void ServiceOvpnTunnel::TakeDown() {
    if (channel_.LiveProtocol() == TunnelProtocol::OpenVpn) channel_.Tell(Down{});
}

void ServiceOvpnTunnel::Stop() {
    // Whatever OpenVPN tunnel this client had, also one of an earlier tunnel object; the
    // caller ends it on purpose, so no "ended" event follows: late, it would start a
    // reconnection nobody asked for. Without a connection there is nothing: the service took
    // down the tunnels of connections that closed.
    live_ = false;
    TakeDown();
}

int ServiceOvpnTunnel::Connect(TunnelEvents* window, const QString& userName,
                               const QString& password, const QString& server) {
    Stop();
    window_ = window;

    bandwidthLimit_ = 0;
    if (setup_.web)
        bandwidthLimit_ = BandwidthLimitFromAnswer(
            setup_.web->HttpFormPostPlain(QosUrl(setup_.webHost), QosBody(userName)));

    if (setup_.tap && !setup_.tap->IsTapInstalled() && !AskToInstallTap()) return kTapMissing;

    OpenVpnUp up;
    up.server = server;
    if (const std::optional<quint32> shaper = ShaperBytesPerSecond(bandwidthLimit_))
        up.shaper = QString::number(*shaper);
    up.user = userName;
    up.password = password;
    // The service would refuse it all the same; a value it cannot take never leaves.
    if (const std::optional<QString> problem = FieldProblem(Request(up))) {
        qWarning("OpenVPN not asked for: %s", qPrintable(*problem));
        return kStartFailed;
    }

    lastEvent_ = 0;
    live_ = true;
    const ServiceReply reply = channel_.Ask(up, this);
    if (!reply.Accepted()) {
        live_ = false;
        if (reply.outcome == ServiceReply::Outcome::Answered)
            qWarning("OpenVPN refused by the tunnel service: %s", qPrintable(reply.answer.text));
        else
            qWarning("OpenVPN: %s", qPrintable(channel_.Problem()));
        return OvpnConnectFailure(reply);
    }
    channel_.Wait(kStartWaitMilliseconds);
    return 0;
}

bool ServiceOvpnTunnel::AskToInstallTap() {
    if (!setup_.prompt) return false;
    const PromptAnswer answer = setup_.prompt->Show(ServiceNotice(
        QStringLiteral("TAP 인터페이스가 설치되지 않았습니다.\n설치하시겠습니까?\n(설치하는데 "
                       "수분이 걸릴 수 있습니다.)"),
        PromptIcon::Information, PromptButtons::YesNo));
    return answer == PromptAnswer::Yes && setup_.tap->InstallTap();
}

void ServiceOvpnTunnel::Disconnect() {
    // OpenVPN's end is reported like any other end of it, by the service.
    if (live_) TakeDown();
    channel_.Wait(kExitWaitMilliseconds);
}

bool ServiceOvpnTunnel::IsUp() {
    if (!live_) return false;
    const ServiceReply reply = channel_.Ask(Status{});
    if (reply.outcome != ServiceReply::Outcome::Answered || !reply.status) return true;
    const StatusReport& status = *reply.status;
    return status.state == TunnelState::Up && status.protocol == TunnelProtocol::OpenVpn &&
           status.ownedByCaller;
}

bool ServiceOvpnTunnel::UpdateTap() {
    return setup_.tap && setup_.tap->UpdateTap();
}

void ServiceOvpnTunnel::OnServiceEvent(const Event& event) {
    if (!live_) return;
    if (const auto* e = std::get_if<OvpnEvent>(&event)) {
        lastEvent_ = static_cast<int>(e->code);
        Post(lastEvent_);
    } else if (const auto* a = std::get_if<TunnelAddress>(&event)) {
        tunnelAddress_ = a->address;
    } else if (std::holds_alternative<TunnelEnded>(event)) {
        // The service sent OpenVPN's last event before this.
        live_ = false;
    }
}

void ServiceOvpnTunnel::OnTunnelLost(Loss loss) {
    if (!live_) return;
    live_ = false;
    // The service went away: it takes OpenVPN down, so the tunnel ended as OpenVPN ends
    // unexpectedly. A tunnel replaced on purpose ends without a word, as Stop does.
    if (loss == Loss::ConnectionBroken && !ExplainsTheEnd(lastEvent_)) Post(ovpn::kEnded);
}

void ServiceOvpnTunnel::Post(int code) {
    // Queued, as the Windows reader posted its message: the handler may stop this tunnel.
    QMetaObject::invokeMethod(
        this,
        [this, code] {
            if (window_) window_->OnOvpnEvent(code, 0);
        },
        Qt::QueuedConnection);
}

}  // namespace nuv
