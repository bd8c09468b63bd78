#include <algorithm>
#include <array>

#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "login/FailureTable.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/Timers.h"
#include "session/ClientSock.h"
#include "tunnel/OvpnOutputLines.h"
#include "tunnel/PptpClient.h"
#include "tunnel/RasTunnel.h"
#include "tunnel/ServiceOvpnTunnel.h"

namespace nuv {
namespace {

struct StateText {
    int state;
    const char16_t* text;
};

// Dial steps worth showing; other states leave the status text as it is.
constexpr std::array kRasProgress{
    StateText{ras::kPortOpened, u"초기화하는 중 입니다."},
    StateText{ras::kDeviceConnected, u"장치가 연결되었습니다."},
    StateText{ras::kAuthenticate, u"로그인 하고있습니다."},
    StateText{ras::kAuthProject, u"컴퓨터를 네트워크에 등록중입니다.."},
    StateText{ras::kAuthenticated, u"로그인 되었습니다."},
    StateText{ras::kProjected, u"컴퓨터를 네트워크에 등록했습니다.."},
    StateText{ras::kDisconnected, u"서버에서 연결이 끊어졌습니다."},
};

constexpr std::array kOvpnProgress{
    StateText{ovpn::kTcpConnected, u"서버에 TCP연결 하였습니다."},
    StateText{ovpn::kCertificateChecked, u"인증서를 체크하고 있습니다."},
    StateText{ovpn::kTunnelInterface, u"터널 인터페이스를 만들고 있습니다."},
    StateText{ovpn::kRouting, u"라우팅 중입니다."},
};

template <std::size_t N>
QString TextFor(const std::array<StateText, N>& table, int state) {
    const auto it = std::find_if(table.begin(), table.end(),
                                 [state](const StateText& row) { return row.state == state; });
    return it == table.end() ? QString() : QString::fromUtf16(it->text);
}

const QString kTunnelUpText = QStringLiteral("VPN터널이 연결되었습니다.");
const QString kTunnelLostLog = QStringLiteral("VPN터널이 끊어짐");

}  // namespace

void CTarvoClientDlg::TunnelUp(bool watchLink) {
    const bool reconnected = link.ReconnectPending;
    link.MarkConnected();
    WriteLog(QStringLiteral("VPN터널이 연결됨"));
    StartSessionClient();
    link.StartUsageClock(s_.clock->NowUtcSeconds());
    link.EndLogout();
    link.EndReconnecting();
    UpdateTrayState();
    if (watchLink) StartRasLinkWatcher();
    if (reconnected) Publish(control::ClientEventKind::Reconnected);
}

void CTarvoClientDlg::StartRasLinkWatcher() {
    // Runs on the watcher's thread: it only queues, and whether the notice still counts is
    // decided on the window's thread.
    link.StartRasLinkWatcher([this](quint64 watch) {
        QMetaObject::invokeMethod(
            this, [this, watch] { OnLinkLostNotice(watch); }, Qt::QueuedConnection);
    });
}

void CTarvoClientDlg::OnLinkLostNotice(quint64 watch) {
    // A logout hangs the link up itself, and a loss already handled needs no second handling;
    // a notice of a watcher that was replaced or stopped is stale.
    if (!link.IsCurrentWatch(watch) || !link.TunnelConnected || link.LoggingOut) return;
    OnRasDialEvent(kRasLinkLost, 0);
}

void CTarvoClientDlg::OnRasDialEvent(int wParam, int lParam) {
    if (exited_) return;  // a late word of the tunnel that the exit left behind
    // Dial events queue up behind each other, so the state the layer reports now counts, not
    // the one the event carried.
    auto* ras = dynamic_cast<RasTunnel*>(link.Tunnel.get());
    const int state = ras ? ras->QueryConnectStatus() : 0;

    if (lParam == 0) {
        QString text;
        if (state == ras::kConnected) {
            // pppd's last line posts two states at once and both find the link up: the tunnel
            // comes up once, and the later event must not restart its session.
            if (!link.TunnelConnected) {
                TunnelUp(true);
                text = kTunnelUpText;
            }
        } else {
            text = TextFor(kRasProgress, state);
        }
        if (!text.isEmpty()) s_.view->SetText(ids::kStatusText, text);
    } else {
        const QString text = QStringLiteral("에러(%1): 연결실패..").arg(lParam);
        if (link.Tunnel) link.Tunnel->Disconnect();
        link.MarkDown();
        if (link.ReconnectPending) {
            // An attempt of the countdown failed: the next countdown, or the report when none
            // are left.
            if (link.ReconnectsLeft > 0) {
                s_.view->SetText(ids::kStatusText, text);
                StartReconnectCountdown();
            } else {
                ReportFailure(lParam);
                s_.view->ShowWindow(false);
                ShowLoginWindow();
            }
        } else if (!link.LoggingOut) {
            if (ReportFailure(lParam)) {
                if (link.Tunnel)
                    link.Tunnel->Connect(this, account.UserId, account.Password, ServerAddress);
            } else {
                s_.view->ShowWindow(false);
                ShowLoginWindow();
            }
        }
    }

    if (wParam != kRasLinkLost) return;
    s_.view->SetText(ids::kStatusText, QStringLiteral("누브존 서비스가 끊어졌습니다."));
    WriteLog(kTunnelLostLog);
    ResetAfterTunnelLoss();
    CloseSessionSocket();
    // The tunnel itself stays as it is; the next Connect stops it first.
    TakeNextStep(link.AfterLinkLost(RedialOnLinkFailure));
}

void CTarvoClientDlg::TakeNextStep(TunnelLink::NextStep step) {
    switch (step) {
        case TunnelLink::NextStep::Countdown:
            StartReconnectCountdown();
            break;
        case TunnelLink::NextStep::Logout:
            Logout();
            break;
        case TunnelLink::NextStep::None:
            break;
    }
}

void CTarvoClientDlg::OnOvpnEvent(int wParam, int /*lParam*/) {
    if (exited_) return;  // a late word of the tunnel that the exit left behind
    QString text = TextFor(kOvpnProgress, wParam);
    switch (wParam) {
        case ovpn::kCompleted:
            TunnelUp(false);
            text = kTunnelUpText;
            break;
        case ovpn::kEnded:
            s_.view->SetText(ids::kStatusText, QStringLiteral("서비스가 끊어졌습니다."));
            WriteLog(kTunnelLostLog);
            CloseSessionSocket();
            TunnelDown();
            break;
        case ovpn::kRefused:
            if (link.Tunnel) link.Tunnel->Stop();
            s_.view->SetText(ids::kStatusText, QStringLiteral("서버에 연결할 수 없습니다."));
            WriteLog(QStringLiteral("서버에 연결 실패"));
            TunnelDown();
            break;
        case ovpn::kAuthFailed:
            // No reconnection: the same login would fail again.
            if (link.Tunnel) link.Tunnel->Stop();
            s_.prompt->Show(
                ServiceNotice(QStringLiteral("다른 PC에서 사용중이거나 로그인에 문제가 있습니다."),
                              PromptIcon::Error));
            ResetAfterTunnelLoss();
            s_.view->ShowWindow(false);
            ShowLoginWindow();
            break;
        case ovpn::kTapDriverTooOld: {
            if (link.Tunnel) link.Tunnel->Stop();
            ResetAfterTunnelLoss();
            const PromptAnswer answer = s_.prompt->Show(ServiceNotice(
                QStringLiteral("TAP 인터페이스 드라이버 버전이 낮습니다. 업데이트 하시겠습니까?"),
                PromptIcon::Information, PromptButtons::YesNo));
            if (answer == PromptAnswer::Yes) {
                auto* ovpnTunnel = dynamic_cast<ServiceOvpnTunnel*>(link.Tunnel.get());
                if (ovpnTunnel && ovpnTunnel->UpdateTap())
                    s_.prompt->Show(ServiceNotice(
                        QStringLiteral("업데이트 하였습니다. 다시 로그인 해주십시오."),
                        PromptIcon::Information));
            }
            s_.view->ShowWindow(false);
            ShowLoginWindow();
            break;
        }
        case ovpn::kTunnelDeviceNotPermitted:
            // The service lacks a right: no driver update mends it, and a reconnection would
            // meet it again, so the subscriber learns whom to ask and logs in afterwards.
            if (link.Tunnel) link.Tunnel->Stop();
            ResetAfterTunnelLoss();
            s_.prompt->Show(ServiceNotice(TunnelDeviceNotPermittedMessage(), PromptIcon::Error));
            s_.view->ShowWindow(false);
            ShowLoginWindow();
            break;
        default:
            break;
    }
    if (!text.isEmpty()) s_.view->SetText(ids::kStatusText, text);
}

void CTarvoClientDlg::ResetAfterTunnelLoss() {
    // A logout takes the tunnel down on purpose; its listeners hear of the logout instead.
    if (!link.LoggingOut) Publish(control::ClientEventKind::TunnelLost);
    link.MarkDown();
    UpdateTrayState();
    ips.ForgetCurrentIp();
    s_.view->SetText(ids::kCurrentIpText, QString());
    ForgetOutsideAddress();
    EnableIpControls(false);
    link.StopUsageClock();
}

void CTarvoClientDlg::TunnelDown() {
    ResetAfterTunnelLoss();
    TakeNextStep(link.AfterTunnelDown(RedialOnLinkFailure));
}

void CTarvoClientDlg::CloseSessionSocket() {
    session.ShutDownAndClose();
}

void CTarvoClientDlg::StartReconnectCountdown() {
    link.StartReconnectCountdown();
    Publish(control::ClientEventKind::Reconnecting);
}

void CTarvoClientDlg::ReconnectTick() {
    // Only a hand-edited settings file holds a length below 1; counted as 1 the countdown
    // still ends. A length shortened by the options window during a countdown ends it at once.
    const int seconds = std::max(1, RedialSeconds);
    const int shown = seconds - link.ReconnectTicks;
    link.AdvanceCountdown();
    s_.view->SetText(ids::kStatusText,
                     QStringLiteral("%1 초 후에 다시 접속을 시도 합니다.").arg(shown));
    if (link.ReconnectTicks < seconds) return;

    s_.timers->Stop(ids::kReconnectCountdownTimer);
    s_.timers->Stop(ids::kSessionWatchdogTimer);
    CloseSessionSocket();
    PumpMessages(1000);
    // "boot": after an update the client logs in again by itself.
    CheckForUpdate(QStringLiteral("boot"));
    if (exited_) return;  // handed over to the updater

    link.ConsumeAttempt();
    ips.ForgetCurrentIp();
    link.EndLogout();
    // A failure to start is not reported here: the countdown's text stays as the last word.
    if (!link.Tunnel ||
        link.Tunnel->Connect(this, account.UserId, account.Password, ServerAddress) != 0)
        return;
    // Connect dispatches events while it waits, so the tunnel may be up again with its new
    // session's list; the reset is only for the list of the session that was lost.
    if (link.TunnelConnected) return;
    EnableIpControls(false);
    ClearIpList();
}

}  // namespace nuv
