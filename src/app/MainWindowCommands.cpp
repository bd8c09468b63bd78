/*
 * Turns tray, menu, button and hot-key events into actions of the main window, and runs the logout
 * that ends a session. Control identifiers enter through OnControlCommand, which hands the tray
 * menu's commands to OnCommand and looks the others up in a table. Both logout entries share
 * BeginLogout, which marks the state and stops timers, and then LogoutSteps, which takes the
 * connection down and ends at the login window. The connection flags in link are the shared state:
 * they decide which window comes forward, what the tray shows and whether the main window counts
 * as in use.
 */
#include "app/CTarvoClientDlg.h"

#include <map>

#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/Timers.h"
#include "session/ClientSock.h"
#include "tunnel/VPN.h"
#include "webapi/WebPages.h"

namespace nuv {
namespace {

// Formats seconds as HH:MM:SS, with the hours wrapping at 24: 3725 gives 01:02:05, and 90061 (25
// hours, 1 minute, 1 second) gives 01:01:01.
QString UsageClockText(qint64 elapsed) {
    if (elapsed < 0) elapsed = 0;  // a clock set back must not show negative time
    const qint64 hours = elapsed / 3600 % 24;
    return QString::asprintf("%02lld:%02lld:%02lld", hours, elapsed / 60 % 60, elapsed % 60);
}

}  // namespace

// Clears the connected flag itself before the teardown starts, unlike LogoutWithMessage. The empty
// text means LogoutSteps shows no message box.
void CTarvoClientDlg::Logout() {
    link.ClearConnected();
    BeginLogout();
    LogoutSteps(QString());
}

void CTarvoClientDlg::LogoutWithMessage(const QString& text) {
    // The tunnel-down event that follows clears TunnelConnected.
    BeginLogout();
    LogoutSteps(text);
}

// The logging-out mark makes MainWindowInUse false until PrepareConnect ends it at the next login.
// Stopping the timers keeps a countdown, watchdog or automatic change from firing into a
// connection that is being taken down.
void CTarvoClientDlg::BeginLogout() {
    link.BeginLogout();
    s_.view->SetText(ids::kStatusText, QStringLiteral("로그아웃 하는 중입니다."));
    WriteLog(QStringLiteral("로그아웃함"));
    for (int timer : {ids::kReconnectCountdownTimer, ids::kSessionWatchdogTimer, ids::kAutoChangeTimer})
        s_.timers->Stop(timer);
}

// Expects BeginLogout to have run. The session is closed before the tunnel is disconnected, and
// the guard is lifted only after both. The address list is emptied and its controls disabled
// before the window is hidden, so the next login starts without old rows.
void CTarvoClientDlg::LogoutSteps(const QString& message) {
    ips.ForgetCurrentIp();
    s_.view->SetText(ids::kCurrentIpText, QString());
    ForgetOutsideAddress();
    CloseSessionForLogout();
    if (link.Tunnel) link.Tunnel->Disconnect();
    EndGuard();  // no subscriber logged in, nothing to guard
    ClearIpList();
    EnableIpControls(false);
    s_.view->ShowWindow(false);
    UpdateTrayState();
    // Before the message box and the login window, which both wait for the subscriber.
    Publish(control::ClientEventKind::LoggedOut, {}, message);
    if (!message.isEmpty()) s_.prompt->Show(ServiceNotice(message, PromptIcon::Warning));
    // The IP list gets its vertical scroll bar back too, for the next login.
    HideMemoWindow();
    // Comes last because it waits for the subscriber: a step placed after it would be held up
    // until the login window is done.
    ShowLoginWindow();
}

// The tray tip reuses the time text just written to the window, so both show the same value. The
// statistics line is added only when the tunnel supplies one.
void CTarvoClientDlg::OnUsageClockTick() {
    s_.view->SetText(ids::kUsageTimeText,
                     UsageClockText(s_.clock->NowUtcSeconds() - link.ConnectedSince));
    const QString statistics = link.Tunnel ? link.Tunnel->GetStatisticsText() : QString();
    const QString usage = s_.view->Text(ids::kUsageTimeText);
    const QString tip =
        statistics.isEmpty()
            ? QStringLiteral("누브존\n현재IP : %1\n사용시간 : %2").arg(ips.CurrentIP, usage)
            : QStringLiteral("누브존\n현재IP : %1\n사용시간 : %2\n%3")
                  .arg(ips.CurrentIP, usage, statistics);
    ModifyTray(link.TunnelConnected ? ids::kConnectedIcon : ids::kDisconnectedIcon, tip);
}

void CTarvoClientDlg::ModifyTray(int iconId, const QString& tip) { shell.ModifyTray(iconId, tip); }

// A double click opens the main window while the tunnel is connected; otherwise it restores the
// login window if that is shown, and does nothing if neither applies.
void CTarvoClientDlg::OnTrayNotify(int lParam) {
    switch (lParam) {
        case ids::kTrayDoubleClick:
            if (link.TunnelConnected)
                s_.view->ShowWindow(true);
            else if (s_.loginWindows->IsShown())
                s_.loginWindows->Restore();
            break;
        case ids::kTrayRightButtonDown:
            s_.view->BringToForeground();
            s_.tray->ShowMenu(link.TunnelConnected);
            break;
        default: break;
    }
}

void CTarvoClientDlg::ShowWindowMenu() {
    s_.view->ShowCommandMenu(link.TunnelConnected);
}

// Asks the shell's own shown state, not whether the window is visible on screen.
// OnTrayAvailabilityChanged relies on the difference to find a window that is in use but put away.
bool CTarvoClientDlg::MainWindowInUse() const {
    return shell.MainWindowShown() && !link.LoggingOut && !exited_;
}

void CTarvoClientDlg::OnTrayAvailabilityChanged() {
    if (exited_) return;
    const bool available = s_.tray->IsAvailable();
    // Without a notification area the tray menu's commands live in the window's own menu.
    s_.view->Show(ids::kWindowMenuButton, !available);
    // A main window put away into a notification area that has gone would be out of reach.
    if (!available && MainWindowInUse() && !s_.view->IsWindowVisible()) s_.view->MinimizeWindow();
}

void CTarvoClientDlg::OnSecondStart() {
    // The subscriber looks for the program: the window in use comes forward. Between a logout
    // and its login window there is none yet; the login window comes by itself.
    if (exited_) return;
    if (s_.loginWindows->IsShown()) {
        s_.loginWindows->Restore();
    } else if (MainWindowInUse()) {
        s_.view->ShowWindow(true);
        s_.view->BringToForeground();
    }
}

void CTarvoClientDlg::Publish(control::ClientEventKind kind, const QString& address,
                              const QString& text) {
    eventFeed.Publish({kind, address, text, s_.clock->NowUtcSeconds()});
}

void CTarvoClientDlg::OnCommand(int id) {
    switch (id) {
        case ids::kTraySwitchIpCommand: SwitchToNextIp(); break;
        case ids::kTrayLogoutCommand: Logout(); break;
        case ids::kTrayExitCommand: {
            const PromptAnswer answer = s_.prompt->Show(
                {QStringLiteral("누브존 서비스 프로그램을 종료합니다."), QStringLiteral("안내메세지"),
                 PromptIcon::None, PromptButtons::YesNo, true});
            if (answer != PromptAnswer::Yes) return;
            // Takes the connection down here instead of through LogoutSteps, which would end by
            // opening the login window again.
            if (link.TunnelConnected) {
                link.ClearConnected();
                BeginLogout();
                CloseSessionForLogout();
                if (link.Tunnel) link.Tunnel->Disconnect();
            }
            // An open login window is closed before the program exits.
            if (s_.loginWindows->IsShown()) s_.loginWindows->Close();
            ExitProgram();
            break;
        }
        default: break;
    }
}

void CTarvoClientDlg::OnControlCommand(int id) {
    // The window's own menu sends the tray menu's commands.
    if (id == ids::kTraySwitchIpCommand || id == ids::kTrayLogoutCommand ||
        id == ids::kTrayExitCommand) {
        OnCommand(id);
        return;
    }
    // Buttons, check boxes and the log link of the main window, by control id.
    static const std::map<int, void (CTarvoClientDlg::*)()> kHandlers = {
        {ids::kLogoutButton, &CTarvoClientDlg::Logout},
        {ids::kOptionsButton, &CTarvoClientDlg::ShowOptionsWindow},
        {ids::kPurchaseButton, &CTarvoClientDlg::OnPurchaseButton},
        {ids::kInquiryButton, &CTarvoClientDlg::OnInquiryButton},
        {ids::kPrivateBrowserButton, &CTarvoClientDlg::OnPrivateBrowserButton},
        {ids::kResetHistoryButton, &CTarvoClientDlg::ResetDynamicHistory},
        {ids::kSwitchIpButton, &CTarvoClientDlg::SwitchToNextIp},
        {ids::kRandomOrderButton, &CTarvoClientDlg::OnRandomOrderButton},
        {ids::kAutoChangeBox, &CTarvoClientDlg::OnAutoChangeBox},
        {ids::kIntervalSlider, &CTarvoClientDlg::OnIntervalSlider},
        {ids::kCheckAllBox, &CTarvoClientDlg::OnCheckAllBox},
        {ids::kLogLink, &CTarvoClientDlg::OpenTodayLog},
        {ids::kMemoButton, &CTarvoClientDlg::OnMemoButton},
        {ids::kBadIpReportButton, &CTarvoClientDlg::OnBadIpReportButton},
        {ids::kWindowMenuButton, &CTarvoClientDlg::ShowWindowMenu},
    };
    // An identifier without an entry in the table is ignored.
    if (auto it = kHandlers.find(id); it != kHandlers.end()) (this->*(it->second))();
}

// The product type picks the page: 2 the dynamic one, 1 the other; any other value passes an empty
// target on. The parent account is used for the web login because UserId carries the "NUV@" prefix
// after a login.
void CTarvoClientDlg::OnPurchaseButton() {
    QString target;
    if (ServiceType == 2)
        target = s_.pages->HttpsUrl(QStringLiteral("service/vodo/vodo_dynamic_buy.php"));
    else if (ServiceType == 1)
        target = s_.pages->HttpsUrl(QStringLiteral("service/vodo/vodo_buy.php"));
    s_.pages->OpenWebLogin(target, account.ParentId, account.Password);
}

void CTarvoClientDlg::OnInquiryButton() {
    s_.pages->OpenWebLogin(s_.pages->HttpsUrl(QStringLiteral("bbs/qawrite.php")), account.ParentId,
                           account.Password);
}

void CTarvoClientDlg::OnPrivateBrowserButton() { s_.pages->OpenPrivateBrowser(); }

void CTarvoClientDlg::ShowOptionsWindow() {
    if (s_.optionsWindows) s_.optionsWindows->Run();
}

// Acts only on a hot key the shell recognises, with the session connected and at least two rows in
// the list; with a single address there is no other one to switch to.
void CTarvoClientDlg::OnHotKey(int id) {
    if (shell.IsHotKey(id) && session.IsConnected() && IpListRowCount() > 1)
        SwitchToNextIp();
}

}  // namespace nuv
