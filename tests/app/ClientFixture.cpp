/*
 * Wires a main window object to the recording fakes and keeps its files and settings in temporary
 * folders. The constructor redirects XDG_CONFIG_HOME and binds the report socket first, because
 * Build hands that socket's port to the client. Build copies the fixture's service pointers when
 * it runs, so a test replaces them before calling Build or Start, which adds the window's
 * start-up. The destructor puts the environment back.
 */
#include "ClientFixture.h"

namespace nuv::test {

ClientFixture::ClientFixture() : savedConfigHome_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    reports.bind(QHostAddress::LocalHost, 0);
}

QList<QByteArray> ClientFixture::ReceivedReports() {
    QList<QByteArray> received;
    // Datagrams to loopback are queued by the time the sender returns; one short wait covers
    // a loaded machine.
    if (!reports.hasPendingDatagrams()) reports.waitForReadyRead(200);
    while (reports.hasPendingDatagrams()) {
        // Each datagram gets a buffer of its own pending size, so none is cut short and boundaries
        // between reports are kept.
        QByteArray datagram(static_cast<qsizetype>(reports.pendingDatagramSize()), '\0');
        reports.readDatagram(datagram.data(), datagram.size());
        received << datagram;
    }
    return received;
}

ClientFixture::~ClientFixture() {
    // The window goes while XDG_CONFIG_HOME still names the private folder and the fakes it points
    // to still exist.
    client.reset();
    // A variable that was unset reads back as null and is removed again, not left behind as an
    // empty value.
    if (savedConfigHome_.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfigHome_);
}

CTarvoClientDlg& ClientFixture::Build() {
    ClientServices s;
    s.view = &view;
    s.tray = &tray;
    s.prompt = &prompt;
    s.timers = &timers;
    s.hotKeys = hotKeyService;
    s.pump = &pump;
    s.clock = &clock;
    s.launcher = &launcher;
    s.autostart = autostartEntries;
    s.loginWindows = &loginWindows;
    s.optionsWindows = optionsWindows;
    s.gateway = routerGateway;
    s.programs = installedPrograms;
    s.pages = pages;
    s.web = webApi;
    s.deploy.WebHost = webHost;
    s.siteConnections = &siteConnections;
    s.leakGuard = &leakGuard;
    s.deploy.ReportHost = QStringLiteral("127.0.0.1");
    s.deploy.ReportPort = reports.localPort();
    s.reportWindows = &reportWindows;
    s.createMemoWindow = [this](ListCtrlModel&) {
        auto memo = std::make_unique<RecordingMemo>(trace);
        memoView = memo.get();
        return memo;
    };
    // Protocols 1 to 3 get a tunnel, any other number gets null. The connect result is copied
    // here, so a test sets tunnelConnectResult before the client creates its tunnel.
    s.createTunnel = [this](int protocol) -> std::unique_ptr<VPN> {
        if (protocol < 1 || protocol > 3) return nullptr;
        auto tunnel = std::make_unique<RecordingTunnel>(trace, protocol);
        tunnel->connectResult = tunnelConnectResult;
        return tunnel;
    };
    s.installFolder = home.path();
    s.programName = QStringLiteral("NuvClient");
    client = std::make_unique<CTarvoClientDlg>(std::move(s));
    return *client;
}

CTarvoClientDlg& ClientFixture::Start(const QString& commandLine) {
    Build().OnInitDialog(commandLine);
    return *client;
}

QByteArray ClientFixture::TodaysLog() const {
    return ReadBytes(home.file(QStringLiteral("log/NuvClient%1.txt")
                                   .arg(clock.NowLocal().toString(QStringLiteral("yyyyMMdd")))));
}

QString ClientFixture::AutostartFile(const QString& name) const {
    return config.file(QStringLiteral("autostart/") + name);
}

}  // namespace nuv::test
