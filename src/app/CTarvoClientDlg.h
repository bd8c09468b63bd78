#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/AddressList.h"
#include "app/ClientServices.h"
#include "app/GuardState.h"
#include "app/IpListState.h"
#include "app/LinkCheckPacer.h"
#include "app/LoginAccount.h"
#include "app/MemoPane.h"
#include "app/SessionLink.h"
#include "app/TunnelLink.h"
#include "app/WindowShell.h"
#include "control/ClientEventFeed.h"
#include "control/ControlTarget.h"
#include "session/SessionCodec.h"
#include "storage/CCrypto.h"
#include "storage/DynamicHistoryFile.h"
#include "storage/SavedLogin.h"
#include "storage/Settings.h"
#include "tunnel/RasLinkWatcher.h"
#include "tunnel/TunnelEvents.h"
#include "listctrl/ListCtrlModel.h"

namespace nuv {

class ClientSock;
class DailyLog;
class Login;
class MemoDialog;
class VPN;

// The main window object: the coordinator of the client. Its state lives in six owners, each
// the only writer of its fields (the tunnel link, the session link, the IP list, the login
// account, the memo pane and the window shell); the owners never wait, ask the subscriber or
// call back in here. This object keeps the start-up and exit order, every wait and message
// pump, the routing of timers, commands and server messages, and the roads that cross owners.
// Its handlers run on the GUI thread; it talks to widgets only through ClientView and to the
// subscriber only through Prompt. The settings mirrors (RedialCount, Protocol, ServiceType,
// ...) come from SettingsMirror.
class CTarvoClientDlg : public QObject, public SettingsMirror, public TunnelEvents {
    Q_OBJECT

    // First, so every owner below may keep a reference to it.
    ClientServices s_;

public:
    explicit CTarvoClientDlg(ClientServices services);
    ~CTarvoClientDlg() override;

    // Start-up, exit and the window's own handlers
    bool OnInitDialog(const QString& commandLine);
    void ExitProgram();
    void OnCancel();
    void PumpMessages(int milliseconds);
    void OnTimer(int id);
    void OnSessionSocketEvent(int wParam);

    // Local storage
    void InitSettingsFile();
    void LoadSettings();
    void WriteSetting(const QString& section, const QString& key, const QString& text);
    void WriteSetting(const QString& section, const QString& key, int value);
    void WriteLog(const QString& text);
    void SaveLogin(const QString& id, const QString& password, bool save);
    SavedLogin LoadSavedLogin();
    void ResetDynamicHistory();
    void SaveCheckedIPs();
    void OpenTodayLog();

    // Main window and tray
    void ShowLoginWindow();
    // Shows the main window in the middle of the screen after a login; from here until the
    // next trip to the login window it is the subscriber's window.
    void ShowMainWindow();
    void UpdateTrayState();
    // The desktop's notification area came or went (also asked once at start-up).
    void OnTrayAvailabilityChanged();
    // A second start of the program asked this one to bring its window forward.
    void OnSecondStart();
    // Unregisters the hot key and registers Alt + HotKey again when UseHotKey is set; a
    // failed registration says "핫키 등록 실패!".
    void ReRegisterHotKey();
    // The desktop refused the hot key after it had first taken it on: a registration that
    // failed, told as one.
    void OnHotKeyRefused();
    // Whether the hot key can work on this desktop as things stand; the options window shows
    // the command to bind in the desktop's keyboard settings where it cannot.
    bool HotKeyUsable() const { return shell.HotKeyUsable(); }

    // Start at logon: the logon entry "Nuv_Logon_Start" that starts this install folder's
    // client with "boot", created or replaced, or removed. Results are not reported.
    void RegisterLogonTask();
    void DeleteLogonTask();

    // Version check and hand-off to the updater (app/UpdateCheck.cpp)
    void CheckForUpdate(const QString& commandLine);

    // Session client (app/SessionEvents.cpp)
    void StartSessionClient();
    void ReconnectSession();
    // Reads one frame of the session socket and acts on it.
    void DispatchSessionMessage();
    // One failure datagram to the report endpoint, with the current UserId.
    void ReportFailureDatagram(int code, const QString& text);
    // Shuts the session socket down for sending, closes it and waits 1000 ms (logout).
    void CloseSessionForLogout();

    // IP list and switching (app/IpListEvents.cpp)
    // Server messages of the IP list, the notices about addresses and the memos, decoded by
    // the session dispatcher.
    void OnExpiry(qint64 expiryTime);
    void OnIpListMessage(const IpListEntries& entries);
    void OnIpListUpdate(const IpListEntries& entries);
    void OnChangeIpDone(const QString& address);
    void OnChangeIpFailed();
    void OnAddressInUse(const AddressNotice& notice);
    void OnIpTaken(const AddressNotice& notice);
    void OnIpFreed(const QString& address);
    void OnPcAttached(const PcNotice& notice);
    void OnPcDetached(const PcNotice& notice);
    void OnReportedList(const QStringList& addresses);
    void OnDynamicListReplace(const QList<DynamicIpEntry>& entries);
    // Columns, check boxes and the product's controls (app/IpListControls.cpp).
    void ConfigureForProduct();
    void EnableIpControls(bool enable);
    void UpdateIntervalLabel();
    void OnIpListCheckBox(int row, bool checked);
    void OnCheckAllBox();
    void OnRandomOrderButton();
    void OnAutoChangeBox();
    // The interval slider moved (or was drawn): minutes × 60 become AutoChangeSec.
    void OnIntervalSlider();
    // Switching (app/IpSwitching.cpp).
    void SwitchToNextIp();
    void OnIpListDoubleClick();
    // The button's and the double-click's rules without their message box: the address asked
    // for, or the text the box would show.
    control::SwitchStart StartNextIpSwitch();
    control::SwitchStart StartRowSwitch(int row);
    void RequestIpChange(const QString& address);
    void RequestReportedList();
    // Resets this PC's HTTPS connections to the service's site addresses (deploy.ini), so
    // that they are opened again from the new address.
    void DropSiteConnections();
    int IpListRowCount() const;
    // Removes every row and its item data.
    void ClearIpList();
    // The row of CurrentIP; -1 without one.
    int CurrentRow() const;

    // Tunnel events and reconnection (app/TunnelEvents.cpp)
    // The tunnel is up; `watchLink` starts the remote-access link watcher.
    void TunnelUp(bool watchLink);
    // The OpenVPN tunnel went down (program ended, server refused).
    void TunnelDown();
    void OnRasDialEvent(int wParam, int lParam) override;
    void OnOvpnEvent(int wParam, int lParam) override;
    void StartReconnectCountdown();
    void ReconnectTick();
    // The remote-access link watcher of the tunnel that is up, or none.
    const RasLinkWatcher* LinkWatcher() const { return link.LinkWatcher(); }

    // Checks after a wake-up or a network change (app/LinkCheck.cpp)
    // A watch saw something that may have killed the connections; the checks are paced.
    void RequestLinkCheck() { linkChecks_.Request(); }
    // Asks the tunnel service about the tunnel and the session server for a short answer; a
    // tunnel or session found gone takes the road of a lost tunnel. Everything alive: nothing
    // changes and nothing is logged.
    void CheckLinks();

    // Memo pane and bad-IP report (app/MemoAndReport.cpp)
    // Shows the memo pane (asking the server for the memos first) or hides it.
    void OnMemoButton();
    // The server's memos: the pane is placed, filled and shown, once the window is shown.
    void OnMemoList(const QList<MemoEntry>& memos);
    void PlaceMemoWindow();
    // One memo for a slot, its text as EscapeForServer gave it. No reply comes.
    void SaveMemo(int slot, const QByteArray& escapedMemo);
    void OnBadIpReportButton();
    // Reports an address (dotted) with its category and reason (as EscapeForServer gave it);
    // a report that went out marks the address "!".
    void SendBadIpReport(int category, const QString& address, const QByteArray& escapedReason);

    // Main window commands, tray and logout (app/MainWindowCommands.cpp)
    void Logout();
    void LogoutWithMessage(const QString& text);
    void OnUsageClockTick();
    void OnTrayNotify(int lParam);
    void OnCommand(int id);
    void OnHotKey(int id);
    void OnControlCommand(int id);
    void OnPurchaseButton();
    void OnInquiryButton();
    void OnPrivateBrowserButton();
    // The options window, modal, from button 1010 of the main window or of the login window.
    void ShowOptionsWindow();
    // The tray's tool tip, cut to the 127 characters the notification area shows.
    void ModifyTray(int iconId, const QString& tip);

    // Login and failure reporting (app/LoginFlow.cpp)
    void AutoLogin();
    // What both login roads do just before the tunnel's Connect.
    void PrepareConnect();
    // The guard as the options say, before the tunnel is asked for; false (after telling the
    // subscriber) when it is wanted and could not be put in place: the login stops there.
    bool GuardForLogin();
    void EndGuard();
    // Tells the subscriber why a login or tunnel failed, offers help, and sends the failure
    // datagram. `code` 0: `text` is the web API's answer; otherwise a tunnel error code.
    // True: try again.
    bool ReportFailure(int code, const QString& text = {});
    // The account check and the server request of a login, chosen by ServiceType: fixed IP
    // without a product code, dynamic IP with `productCode`. Any other product sends an empty
    // request to an empty path for the check and asks for no server.
    QString CheckAccountForProduct(const QString& id, const QString& password,
                                   const QString& productCode);
    QString GoodServerForProduct(const QString& id, const QString& password,
                                 const QString& productCode);
    // A text of the settings file's [Entry] section as it is on disk.
    QString ReadEntrySetting(const QString& key, int maxChars) const;
    // True once ExitProgram ran (a hand-off to the updater can end the program mid-login).
    bool HasExited() const { return exited_; }
    // The main window is the one to bring back: shown by a login, and no logout on its way to
    // the login window.
    bool MainWindowInUse() const;

    // The owners, in this order so that they go in the reverse one: the IP list before the vault,
    // the memo pane, the log and the session, and the link watcher just before the tunnel.
    TunnelLink link{s_};
    SessionLink session;
    std::unique_ptr<DailyLog> Logger;
    MemoPane memo;
    LoginAccount account{*s_.prompt};
    IpListState ips{s_};
    QString ComputerName;
    QString CommandLine;
    QString SettingsPath;
    WindowShell shell{s_};
    GuardState guard;
    // What happened, for the command line's listeners.
    control::ClientEventFeed eventFeed;

    const ClientServices& services() const { return s_; }
    QString InstallFile(const QString& name) const { return s_.installFolder + u'/' + name; }

public slots:
    // The main window moved, changed size or was laid out again: a shown memo pane follows it.
    void OnWindowGeometryChanged();
    // The main window became visible: memos that came while it was hidden show now.
    void OnWindowShown();

private:
    // Hides the memo pane and gives the IP list its vertical scroll bar back.
    void HideMemoWindow();
    void ShowMemoWindow(const QList<MemoEntry>& memos);
    // Session socket notifications and server messages (app/SessionEvents.cpp)
    bool CreateSessionSocket();
    void PostSessionSocketEvent(int wParam);
    void OnSessionConnect(ClientSock& socket, int error);
    void OnSessionClose(ClientSock& socket, int error);
    void OnLoginAccepted();
    void OnIpAdded();
    void EndSessionByServer(const QString& text);

    void LogoutSteps(const QString& message);
    // The guard started or ended: the window and the tray say whether the Internet is blocked.
    void SetGuardHolding(bool holding);
    void Publish(control::ClientEventKind kind, const QString& address = {},
                 const QString& text = {});
    // The tray menu's commands from the main window's own menu, with the tray's rule.
    void ShowWindowMenu();
    bool ReportRasFailure(int code);
    bool ReportWebAnswerFailure(const QString& answer);
    void BeginLogout();
    void MigrateLegacyCheckedIPs();
    void CreateTunnelForProtocol();
    // Tunnel events (app/TunnelEvents.cpp)
    void ResetAfterTunnelLoss();
    void CloseSessionSocket();
    void StartRasLinkWatcher();
    // Carries out what the tunnel link decided after a loss.
    void TakeNextStep(TunnelLink::NextStep step);
    void OnLinkLostNotice(quint64 watch);
    // Link checks (app/LinkCheck.cpp)
    bool TunnelReportsUp();
    void OnLinkProbeUnanswered();
    void TakeDeadLinkRoad();

    std::unique_ptr<SettingsFile> settings_;
    bool exited_ = false;
    LinkCheckPacer linkChecks_{[this] { CheckLinks(); }};
    const ClientSock* probedSocket_ = nullptr;  // the session the unanswered probe went to
};

}  // namespace nuv
