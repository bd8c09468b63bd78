#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "platform/Prompt.h"
#include "platform/Timers.h"
#include "tunnel/VPN.h"

namespace nuv {

void CTarvoClientDlg::Logout() {
    LoggingOut = true;
    TunnelConnected = false;
    LogoutSteps(QString());
}

void CTarvoClientDlg::LogoutWithMessage(const QString& text) {
    // The tunnel-down event that follows clears TunnelConnected.
    LoggingOut = true;
    LogoutSteps(text);
}

void CTarvoClientDlg::LogoutSteps(const QString& message) {
    s_.view->SetText(ids::kStatusText, QStringLiteral("로그아웃 하는 중입니다."));
    WriteLog(QStringLiteral("로그아웃함"));
    for (int timer : {ids::kReconnectCountdownTimer, ids::kSessionWatchdogTimer, ids::kAutoChangeTimer})
        s_.timers->Stop(timer);
    CurrentIP.clear();
    s_.view->SetText(ids::kCurrentIpText, QString());
    CloseSessionForLogout();
    if (Tunnel) Tunnel->Disconnect();
    ClearIpList();
    EnableIpControls(false);
    s_.view->ShowWindow(false);
    UpdateTrayState();
    if (!message.isEmpty()) s_.prompt->Show(ServiceNotice(message, PromptIcon::Warning));
    if (MemoWindow) MemoWindow->ShowPanel(false);
    MemoShown = false;
    ShowLoginWindow();
}

void CTarvoClientDlg::OnUsageClockTick() {}

}  // namespace nuv
