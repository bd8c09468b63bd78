#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/DeployConfig.h"

namespace nuv {

class AutostartEntries;
class BackgroundPageGet;
class Clock;
class ClientView;
class FileDownloader;
class FormPoster;
class GatewayReader;
class HotKeyService;
class LeakGuardSwitch;
class ListCtrlModel;
class LoginWindowHost;
class MemoPaneView;
class MessagePump;
class NotificationIcon;
class OptionsWindowHost;
class PasswordKeyring;
class ProcessList;
class ProgramFinder;
class ProgramLauncher;
class Prompt;
class ReportWindowHost;
class SiteConnectionReset;
class Timers;
class VPN;
class WebPages;

// Everything the main window's logic reaches outside itself. The program passes the real
// Linux facilities and widgets; tests pass recording fakes. None is owned here.
struct ClientServices {
    ClientView* view = nullptr;
    NotificationIcon* tray = nullptr;
    Prompt* prompt = nullptr;
    Timers* timers = nullptr;
    HotKeyService* hotKeys = nullptr;
    MessagePump* pump = nullptr;
    const Clock* clock = nullptr;
    ProgramLauncher* launcher = nullptr;
    const ProcessList* processes = nullptr;  // a running updater
    AutostartEntries* autostart = nullptr;
    LoginWindowHost* loginWindows = nullptr;
    OptionsWindowHost* optionsWindows = nullptr;
    const GatewayReader* gateway = nullptr;          // the router's address
    const ProgramFinder* programs = nullptr;         // the desktop's system tools
    ReportWindowHost* reportWindows = nullptr;       // the bad-IP report window
    FormPoster* web = nullptr;                       // the service's web API
    WebPages* pages = nullptr;                       // the service's web pages in the browser
    FileDownloader* downloader = nullptr;            // driver files
    SiteConnectionReset* siteConnections = nullptr;  // resets site connections after a switch
    PasswordKeyring* keyring = nullptr;  // the desktop's keyring; none: the vault file alone
    LeakGuardSwitch* leakGuard = nullptr;  // holds traffic to the tunnel from login to logout
    BackgroundPageGet* echo = nullptr;     // asks deploy.ini's IpEchoUrl; none: never asked
    // The memo pane's widgets for its memo list.
    std::function<std::unique_ptr<MemoPaneView>(ListCtrlModel& memoList)> createMemoWindow;
    // A tunnel object for a protocol value, or none for a value without a tunnel.
    std::function<std::unique_ptr<VPN>(int protocol)> createTunnel;

    QString installFolder;
    QString programName;  // names the log files
    DeployConfig deploy;
};

}  // namespace nuv
