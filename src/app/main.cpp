// NuvClient: the desktop client of the 누브존 IP-change service.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

#include "app/AutostartEntries.h"
#include "app/ClientControl.h"
#include "app/CTarvoClientDlg.h"
#include "app/ControlIds.h"
#include "app/DesktopHotKeys.h"
#include "app/EventNotices.h"
#include "control/ControlCli.h"
#include "control/ControlServer.h"
#include "platform/Clock.h"
#include "platform/CommandRunner.h"
#include "platform/DefaultGateway.h"
#include "platform/DeployConfig.h"
#include "platform/DesktopNotifications.h"
#include "platform/GlobalShortcutsPortal.h"
#include "platform/HeadlessDisplay.h"
#include "platform/InstallFolder.h"
#include "platform/InstanceActivation.h"
#include "platform/MessagePump.h"
#include "platform/ProcessList.h"
#include "platform/ProgramFinder.h"
#include "platform/ProgramLauncher.h"
#include "platform/RouteWatch.h"
#include "platform/SingleInstanceLock.h"
#include "platform/SleepWatch.h"
#include "platform/TerminationSignals.h"
#include "platform/Timers.h"
#include "storage/SecretServiceKeyring.h"
#include "tunnel/DevconTap.h"
#include "tunnel/OvpnSetup.h"
#include "tunnel/ServiceLeakGuard.h"
#include "tunnel/ServiceSiteConnectionReset.h"
#include "tunnel/ServiceTunnelFactory.h"
#include "tunnel/TapFileDownload.h"
#include "tunnel/TunnelServiceChannel.h"
#include "tunnel/VPN.h"
#include "ui/HttpDownloadDlg.h"
#include "ui/ListCtrlEx.h"
#include "ui/LoginWindowRunner.h"
#include "ui/MainWindow.h"
#include "ui/MemoPanel.h"
#include "ui/MessageBoxPrompt.h"
#include "ui/NotifyIpRunner.h"
#include "ui/OptionsWindowRunner.h"
#include "ui/SystemTrayIcon.h"
#include "ui/X11HotKeys.h"
#include "update/PublisherKeyFile.h"
#include "update/PublisherSignature.h"
#include "webapi/CurlFileDownloader.h"
#include "webapi/CurlFormPoster.h"
#include "webapi/CurlPageFetcher.h"
#include "webapi/WebPages.h"

namespace {

// `NuvClient VERB ...`: a command for the client running from the same install folder; it
// needs no display and starts nothing.
int RunControlCommand(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const QString programName = nuv::ProgramName();
    return nuv::control::RunCommandLine(
        programName, nuv::InstanceActivationPath(nuv::InstallFolder(), programName), arguments,
        stdout, stderr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nuv;
    if (argc > 1 && control::IsControlCommand({QString::fromLocal8Bit(argv[1])}))
        return RunControlCommand(argc, argv);
    UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the program lives on in the tray

    const QString programName = ProgramName();
    const QString installFolder = InstallFolder();
    MessageBoxPrompt prompt(programName);

    QDir().mkpath(installFolder);
    SingleInstanceLock instanceLock(installFolder + u'/' + programName + QStringLiteral(".lock"));
    const QString activationSocket = InstanceActivationPath(installFolder, programName);
    InstanceActivationServer activation(activationSocket);
    const SingleInstanceLock::Result instance = instanceLock.Acquire();
    switch (instance) {
        case SingleInstanceLock::Result::HeldElsewhere:
            // The running instance brings its window forward; the notice is shown either way.
            RequestInstanceActivation(activationSocket, 2000);
            prompt.Show({QStringLiteral("이미 실행중 입니다.\n트레이 아이콘을 확인하여 주십시오."),
                         {},
                         PromptIcon::Information,
                         PromptButtons::Ok,
                         true});
            return 0;
        case SingleInstanceLock::Result::Unavailable:
            std::fprintf(stderr, "%s: cannot lock the install folder %s; starting anyway\n",
                         qPrintable(programName), qPrintable(installFolder));
            break;
        case SingleInstanceLock::Result::Acquired:
            break;
    }

    SystemClock clock;
    EventLoopPump pump;
    DetachedProcessLauncher launcher;
    ProcessCommandRunner commandRunner;
    ProcFsProcessList processes;
    AutostartEntries autostart(clock);
    MainWindow window;
    CTarvoClientDlg* dialog = nullptr;
    const auto onHotKey = [&dialog](int id) {
        if (dialog) dialog->OnHotKey(id);
    };
    // The desktop knows the program by its desktop entry (nuvclient.desktop).
    const QString desktopEntry = QStringLiteral("nuvclient");
    X11HotKeys keyGrab(onHotKey);
    GlobalShortcutsPortal shortcutsPortal(QDBusConnection::sessionBus(), desktopEntry);
    DesktopHotKeys hotKeys(keyGrab, &shortcutsPortal, IsWaylandSession(), onHotKey, [&dialog] {
        if (dialog) dialog->OnHotKeyRefused();
    });
    DesktopNotifications notifications(QDBusConnection::sessionBus(), QStringLiteral("누브존"),
                                       desktopEntry);
    SystemTrayIcon tray(
        [&dialog](int notification) {
            if (dialog) dialog->OnTrayNotify(notification);
        },
        [&dialog](int command) {
            if (dialog) dialog->OnCommand(command);
        });
    tray.SetAvailabilityHandler([&dialog] {
        if (dialog) dialog->OnTrayAvailabilityChanged();
    });
    QtTimers timers([&dialog](int id) {
        if (dialog) dialog->OnTimer(id);
    });
    LoginWindowRunner loginWindows;
    OptionsWindowRunner optionsWindows;
    ProcNetRouteGateway gateway;
    PathProgramFinder programs;
    // The saved password goes to the desktop's keyring where one answers.
    SecretServiceKeyring keyring(installFolder, SecretServiceKeyring::SessionBusAddress());

    // The web API, from deploy.ini; a relative CaFile lies in the install folder.
    const DeployConfig deploy = DeployConfig::LoadFromInstallFolder();
    const QString caFile =
        deploy.CaFile.isEmpty() ? QString() : QDir(installFolder).absoluteFilePath(deploy.CaFile);
    CurlFormPoster web(deploy.WebHost, caFile, prompt, StatusRule::BodyOf200Only);
    CurlFileDownloader downloader(caFile);
    WebPages webPages(deploy.WebHost, launcher, commandRunner);
    // The login window's boards: fetched on worker threads, each with its own fetcher copy.
    const CurlPageFetcher boardFetcher(caFile);
    loginWindows.SetBoardSource(
        {[boardFetcher](const BoardPage& page, const std::atomic<bool>& cancel) {
             return boardFetcher.Get(page.url, page.headers, &cancel);
         },
         [&webPages](const QString& url) { webPages.OpenInExplorer(url); }});

    ClientServices services;
    services.web = &web;
    services.downloader = &downloader;
    services.pages = &webPages;
    services.keyring = &keyring;
    // Every tunnel, and the reset of site connections after a switch, is the tunnel service's:
    // this program holds no network right of its own.
    TunnelServiceChannel tunnelService(
        TunnelServiceSettings::FromEnvironment(installFolder, &pump));
    ServiceSiteConnectionReset siteConnections(tunnelService);
    services.siteConnections = &siteConnections;
    ServiceLeakGuard leakGuard(tunnelService);
    services.leakGuard = &leakGuard;
    services.view = &window;
    services.tray = &tray;
    services.prompt = &prompt;
    services.timers = &timers;
    services.hotKeys = &hotKeys;
    services.pump = &pump;
    services.clock = &clock;
    services.launcher = &launcher;
    services.processes = &processes;
    services.autostart = &autostart;
    services.loginWindows = &loginWindows;
    services.optionsWindows = &optionsWindows;
    services.gateway = &gateway;
    services.programs = &programs;
    // The memo pane stands beside the IP list's view, created below.
    ListCtrlEx* ipListWidget = nullptr;
    services.createMemoWindow = [&window, &ipListWidget](ListCtrlModel& memos) {
        return std::make_unique<MemoPanel>(&window, ipListWidget, memos);
    };
    NotifyIpRunner reportWindows(&window);
    services.reportWindows = &reportWindows;
    OvpnSetup ovpnSetup;
    ovpnSetup.installFolder = installFolder;
    ovpnSetup.webHost = deploy.WebHost;
    ovpnSetup.web = &web;
    ovpnSetup.prompt = &prompt;
    ovpnSetup.pump = &pump;
    // OpenVPN's tunnel device, checked and installed with the install folder's device tool
    // once the driver files came through the download window. The publisher's key comes from
    // root's configuration folder only.
    const PublisherSignature publisher = PublisherKeyFile::Load(deploy.PublisherKey);
    HttpDownloadRunner downloadWindows(web, downloader, publisher, installFolder, prompt);
    DevconTap tap({.installFolder = installFolder,
                   .webHost = deploy.WebHost,
                   .is64Bit = MachineIs64Bit(),
                   .downloads = &downloadWindows});
    ovpnSetup.tap = &tap;
    services.createTunnel = [ovpnSetup, &tunnelService](int protocol) {
        return CreateServiceTunnel(protocol, ovpnSetup, tunnelService);
    };
    services.installFolder = installFolder;
    services.programName = programName;
    services.deploy = deploy;

    CTarvoClientDlg client(std::move(services));
    dialog = &client;
    // What happens to the connection shows as one desktop notification, as the options say.
    EventNotices notices(client.eventFeed, notifications, [&client] { return client.Notify != 0; });
    loginWindows.SetClient(&client);
    optionsWindows.SetClient(&client);
    reportWindows.SetClient(&client);
    window.SetCancelHandler([&client] { client.OnCancel(); });
    window.SetCommandHandler([&client](int id) { client.OnControlCommand(id); });
    // The list's view goes before the main window object that owns its model.
    auto ipListView = std::make_unique<ListCtrlEx>(client.ips.IpList);
    ipListWidget = ipListView.get();
    window.SetIpListWidget(ipListView.get());
    // A shown memo pane follows the window: placed again after every move and layout pass.
    QObject::connect(&window, &MainWindow::LayoutApplied, &client,
                     &CTarvoClientDlg::OnWindowGeometryChanged);
    // Memos that came while the window was hidden show beside it once it is up and placed.
    QObject::connect(&window, &MainWindow::WindowShown, &client, &CTarvoClientDlg::OnWindowShown,
                     Qt::QueuedConnection);
    TerminationSignals terminationSignals([&client] { client.ExitProgram(); });
    // A wake-up or a changed network may have killed the connections without a word: they are
    // checked at once instead of when a time-out notices.
    SleepWatch sleepWatch;
    RouteWatch routeWatch;
    const auto checkLinks = [&client] { client.RequestLinkCheck(); };
    if (deploy.WatchSleep > 0 && !sleepWatch.Start(checkLinks))
        qWarning("no system bus: a wake-up from sleep is noticed only by time-outs");
    if (deploy.WatchNetwork > 0 && !routeWatch.Start(checkLinks))
        qWarning("no route notifications: a changed network is noticed only by time-outs");
    // The command line's requests share the second start's socket; its callers that still
    // listen are let go before the client they listen to.
    ClientControl controlTarget(client);
    control::ControlCommands controlCommands(controlTarget, client.eventFeed);
    control::ControlServer controlServer(controlCommands);
    if (instance == SingleInstanceLock::Result::Acquired)
        activation.Listen(
            [&dialog] {
                if (dialog) dialog->OnSecondStart();
            },
            [&controlServer](QLocalSocket* peer, const QByteArray& line) {
                controlServer.Serve(peer, line);
            });

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    // Start-up runs inside the event loop, so a modal window it opens can be ended by an exit.
    QTimer::singleShot(0, [&client, arguments] { client.OnInitDialog(arguments.join(u' ')); });
    const int rc = QApplication::exec();
    dialog = nullptr;
    return rc;
}
