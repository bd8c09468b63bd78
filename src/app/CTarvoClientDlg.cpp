/*
 * Brings the client up, routes its timers and ends it, leaving most of the work to the owner
 * objects and the services passed in. OnInitDialog opens the log, reads the settings, creates the
 * tunnel and loads the IP lists in an order where later steps use what earlier ones set, then ends
 * in the login window or an automatic login. ExitProgram takes the same parts down and sets
 * exited_, which start-up checks after the update step and the hot key handler checks before it
 * speaks. The small wrappers for settings and log do nothing while their object does not exist.
 */
#include "app/CTarvoClientDlg.h"

#include <QFile>
#include <QSysInfo>

#include "app/AutostartEntries.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "app/MemoDialog.h"
#include "platform/Clock.h"
#include "platform/Ipv4Text.h"
#include "platform/MessagePump.h"
#include "platform/ProgramLauncher.h"
#include "platform/Prompt.h"
#include "platform/Timers.h"
#include "session/ClientSock.h"
#include "storage/CheckedIpFile.h"
#include "storage/DailyLog.h"
#include "tunnel/VPN.h"

namespace nuv {

CTarvoClientDlg::CTarvoClientDlg(ClientServices services)
    : s_(std::move(services)) {
    // Read from s_ and not from `services`, which has already been moved from at this point.
    account.SetKeyring(s_.keyring);
    account.SetKeyPhrase(s_.deploy.KeyPhrase);
}

CTarvoClientDlg::~CTarvoClientDlg() {
    // The memo pane follows the IP list's rows, so it goes while the list is still there.
    memo.Reset();
}

bool CTarvoClientDlg::OnInitDialog(const QString& commandLine) {
    // The window's icons, background, status brush and button images are the view's own.
    Logger = std::make_unique<DailyLog>(s_.installFolder, s_.programName, *s_.clock, *s_.prompt);
    memo.Create(*this, s_.createMemoWindow);
    ComputerName = QSysInfo::machineHostName();
    WriteLog(QStringLiteral("프로그램 시작"));
    shell.AddTray();
    OnTrayAvailabilityChanged();
    // Must come before LoadSettings, which uses settings_ without a null check.
    InitSettingsFile();
    DynamicProductCodes.reserve(257);
    LoadSettings();
    MigrateLegacyCheckedIPs();
    // Protocol is one of the loaded settings, so the kind of tunnel can be chosen only after
    // LoadSettings.
    CreateTunnelForProtocol();
    CommandLine = commandLine;
    CheckForUpdate(CommandLine);
    // After a hand-off to the updater the client has exited; nothing further may start.
    if (exited_) return true;
    ips.LoadDynamicHistory();
    ips.LoadCheckedIPs();
    ConfigureForProduct();
    EnableIpControls(false);
    shell.SetLoginWindow(nullptr);
    shell.AddHotKeyAtom();
    ReRegisterHotKey();
    // With BootStart 0 the login window opens whatever the command line says. With any other
    // value, "boot" anywhere in the command line logs in automatically, and a start without it
    // still gets the login window.
    if (BootStart == 0) {
        ShowLoginWindow();
        return true;
    }
    shell.MigrateLegacyStartEntry();
    if (CommandLine.contains(QStringLiteral("boot")))
        AutoLogin();
    else
        ShowLoginWindow();
    return true;
}

void CTarvoClientDlg::MigrateLegacyCheckedIPs() {
    // Once the setting has been emptied below, later starts stop here. The merge comes before the
    // clearing because CheckedIP is its input.
    if (CheckedIP.isEmpty()) return;
    ips.MergeLegacyChecked(CheckedIP);
    CheckedIP.clear();
    WriteSetting(QStringLiteral("Entry"), QStringLiteral("CheckedIP"), QString());
}

void CTarvoClientDlg::CreateTunnelForProtocol() {
    // Without a factory, or for a protocol that has no tunnel, the link holds null, hence the
    // check before Stop.
    link.SetTunnel(s_.createTunnel ? s_.createTunnel(Protocol) : nullptr);
    // Whatever an earlier run left behind goes first.
    if (link.Tunnel) link.Tunnel->Stop();
}

void CTarvoClientDlg::ReRegisterHotKey() {
    if (!shell.ReRegisterHotKey(UseHotKey, HotKey))
        s_.prompt->Notify(QStringLiteral("핫키 등록 실패!"));
}

void CTarvoClientDlg::OnHotKeyRefused() {
    // A refusal can arrive after the exit has begun; it is then dropped without a message.
    if (exited_) return;
    shell.MarkHotKeyRefused();
    s_.prompt->Notify(QStringLiteral("핫키 등록 실패!"));
}

void CTarvoClientDlg::RegisterLogonTask() { shell.RegisterLogonTask(); }

void CTarvoClientDlg::DeleteLogonTask() { shell.DeleteLogonTask(); }

void CTarvoClientDlg::ExitProgram() {
    if (exited_) return;  // a second request (a signal during the exit) changes nothing
    // Set before the teardown, so a call arriving during it returns at once. The closing log line
    // must precede the Logger reset, after which WriteLog drops its text. The session goes before
    // the tunnel, and CloseWindow comes last because it ends the event loop.
    exited_ = true;
    shell.RemoveTray();
    WriteLog(QStringLiteral("프로그램 종료"));
    session.Reset();
    memo.Reset();
    link.RetireTunnel();
    if (Logger) Logger->Close();
    Logger.reset();
    shell.UnregisterHotKey();
    s_.view->CloseWindow();
}

void CTarvoClientDlg::OnCancel() {
    // The program keeps running in the notification area; only ExitProgram ends it. The memo
    // pane closes for good, so a window shown again is whole and the memo button opens it.
    // Without a notification area a hidden window could not be found again, so it goes to the
    // task bar instead.
    HideMemoWindow();
    if (s_.tray->IsAvailable())
        s_.view->ShowWindow(false);
    else
        s_.view->MinimizeWindow();
}

void CTarvoClientDlg::PumpMessages(int milliseconds) { s_.pump->Pump(milliseconds); }

void CTarvoClientDlg::OnTimer(int id) {
    switch (id) {
        case ids::kUsageClockTimer: OnUsageClockTick(); break;
        case ids::kReconnectCountdownTimer: ReconnectTick(); break;
        case ids::kSessionWatchdogTimer:
            // The watchdog and the link probe act once per start. Stopping the timer before the
            // work means that a timer started again by that work is not cancelled here.
            s_.timers->Stop(id);
            Publish(control::ClientEventKind::NoAnswer, {},
                    QStringLiteral("서버의 응답이 없어 다시 연결합니다."));
            ReconnectSession();
            break;
        case ids::kLinkProbeTimer:
            s_.timers->Stop(id);
            OnLinkProbeUnanswered();
            break;
        case ids::kAutoChangeTimer:
            // Needs a live session and at least two rows; with a single address there is nothing
            // to change to, so the tick passes without effect.
            if (session.IsConnected() && IpListRowCount() > 1) SwitchToNextIp();
            break;
        default: break;
    }
}

void CTarvoClientDlg::InitSettingsFile() {
    account.SetKeyPhrase(s_.deploy.KeyPhrase);
    SettingsPath = InstallFile(QStringLiteral("NUVClientSetup.ini"));
    settings_ = std::make_unique<SettingsFile>(SettingsPath);
    settings_->WriteCreationDefaultsIfMissing();
    account.SetVaultPath(InstallFile(QStringLiteral("Encrypt.dat")));
}

void CTarvoClientDlg::LoadSettings() { settings_->Load(*this); }

void CTarvoClientDlg::WriteSetting(const QString& section, const QString& key, const QString& text) {
    if (settings_) settings_->WriteSetting(section, key, text);
}

void CTarvoClientDlg::WriteSetting(const QString& section, const QString& key, int value) {
    // Numbers are stored as decimal text through the overload above, so 3 is written as "3".
    WriteSetting(section, key, QString::number(value));
}

void CTarvoClientDlg::WriteLog(const QString& text) {
    if (Logger) Logger->WriteLog(text);
}

void CTarvoClientDlg::SaveLogin(const QString& id, const QString& password, bool save) {
    // PharamSave takes what the account returns, which need not equal the `save` asked for.
    PharamSave = account.SaveLogin(settings_->ini(), *s_.prompt, id, password, save);
}

SavedLogin CTarvoClientDlg::LoadSavedLogin() {
    return account.LoadSavedLogin(settings_->ini(), *s_.prompt);
}

void CTarvoClientDlg::ResetDynamicHistory() {
    ips.ResetDynamicHistory();
    s_.prompt->Show(ServiceNotice(QStringLiteral("유동IP 사용이력을 초기화 하였습니다."),
                                  PromptIcon::Warning));
}

void CTarvoClientDlg::SaveCheckedIPs() {
    ips.SaveCheckedIPs();
}

void CTarvoClientDlg::OpenTodayLog() {
    if (Logger) s_.launcher->StartDetached(QStringLiteral("xdg-open"), {Logger->TodayLogPath()});
}

void CTarvoClientDlg::ShowLoginWindow() {
    shell.LeaveMainWindow();
    // Protocol 1 pumps messages for one second and protocols 2 and 3 for three seconds before the
    // window opens; other values go straight on. This also applies at start-up. Run is modal, so
    // callers continue only after the login window has closed.
    if (Protocol == 1)
        PumpMessages(1000);
    else if (Protocol == 2 || Protocol == 3)
        PumpMessages(3000);
    s_.loginWindows->Run();
}

void CTarvoClientDlg::ShowMainWindow() { shell.ShowMainWindow(); }

void CTarvoClientDlg::UpdateTrayState() {
    shell.UpdateTrayState(link.TunnelConnected, guard.BlocksInternet(link.TunnelConnected));
}

void CTarvoClientDlg::SetGuardHolding(bool holding) {
    // The new state is stored first because BlocksInternet is worked out from it together with the
    // tunnel's state.
    guard.SetHolding(holding);
    shell.ShowInternetBlocked(guard.BlocksInternet(link.TunnelConnected));
}

}  // namespace nuv
