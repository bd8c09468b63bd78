/*
 * Runs the machine's one tunnel, an OpenVPN process or a PPP call, for the peers permitted to ask.
 * Accept wraps a socket in a ServiceConnection, and Handle passes its requests to the method for
 * their type. A bring-up checks configuration and programs, discards the old tunnel, opens the
 * leak guard and then starts the new run. tunnel_ holds the state, the owner and the running
 * object, whose signals lead from coming up to up and at last to TunnelEnded. DiscardTunnel clears
 * it all back to idle, so whoever still needs the owner must copy it first.
 */
#include "tunneld/TunnelService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QLocalSocket>
#include <cerrno>

#include "platform/TextCodec.h"
#include "platform/TrustedPath.h"
#include "tunnel/OvpnCommandLine.h"
#include "tunnel/OvpnOutputLines.h"
#include "tunnel/RasTunnel.h"
#include "tunnel/ViciClient.h"
#include "tunneld/Deployment.h"
#include "tunneld/InterfaceCounters.h"
#include "tunneld/OpenVpnRun.h"
#include "tunneld/PeerIdentity.h"
#include "tunneld/PppCall.h"
#include "tunneld/ServiceConnection.h"
#include "tunneld/UidConnectionReset.h"
#include "tunnelproto/TunnelFieldRules.h"

namespace nuv::tunneld {

using namespace tunnelproto;

namespace {

// kSitePort selects the connections that ResetSiteConnections cuts. The others are the ports
// BringUpPpp has the guard open; IKE uses 500, and 4500 once it finds a NAT on the way.
constexpr quint16 kSitePort = 443;
constexpr quint16 kPptpPort = 1723;
constexpr quint16 kL2tpPort = 1701;
constexpr quint16 kIkePort = 500;
constexpr quint16 kIkeNatPort = 4500;

// With --connection-fd alone, MayGuardNetwork() is false and the guard has no leave to act here;
// adding --guard-network yes makes it true.
LeakGuard::Setup GuardSetup(const ServiceOptions& options) {
    LeakGuard::Setup setup;
    setup.mayGuardHere = options.MayGuardNetwork();
    setup.nft = options.nft;
    setup.configFolder = options.configFolder;
    setup.serviceUid = ::geteuid();
    return setup;
}

// Changing resolvers hangs on the same permission as the guard. The private folder must be the one
// PrivateFolder() names, because PrepareRuntimeFolder creates and checks that one.
TunnelDns::Setup DnsSetup(const ServiceOptions& options) {
    TunnelDns::Setup setup;
    setup.mayChange = options.MayGuardNetwork();
    setup.resolverFile = options.resolverFile;
    setup.resolvconf = options.resolvconf;
    setup.privateFolder = options.runtimeFolder + QStringLiteral("/private");
    return setup;
}

quint8 TypeByte(const Request& request) {
    return static_cast<quint8>(TypeOf(request));
}

// There is no default branch, so a compiler can warn when a new state has no name here; "?" covers
// a value outside the enum.
const char* StateName(TunnelState state) {
    switch (state) {
        case TunnelState::Idle:
            return "idle";
        case TunnelState::ComingUp:
            return "coming up";
        case TunnelState::Up:
            return "up";
        case TunnelState::GoingDown:
            return "going down";
    }
    return "?";
}

// OpenVPN's arguments: the client's own list (so OpenVPN behaves as it always has), with the
// deployment's files, and scripts forbidden after the configuration so that no line of it can
// allow them again. Before the configuration, so that its own lines win: a ping every 10 s
// and an end after 30 s without a word from the server (client.ovpn turns that restart into
// an end, which the client answers with its reconnection), and a connection attempt through
// a dead link given up after 10 s instead of the kernel's two minutes.
QStringList OpenVpnArguments(const ServiceOptions& options, const Deployment& deployment,
                             const QString& runFolder, const QString& socket,
                             const OpenVpnUp& request) {
    OvpnFiles files(deployment.folder);
    files.program = options.openvpn;
    files.installFolder = runFolder;  // OpenVPN's --tmp-dir: private to this run
    QStringList arguments = OvpnArguments(files, request.server, deployment.openVpnPort, socket,
                                          ShaperValue(request.shaper));
    // The device's coming up is reported on the management socket with the variables an up
    // script would get, the server's pushed options among them; no script runs for it.
    arguments.insert(arguments.indexOf(QStringLiteral("--management-query-passwords")) + 1,
                     QStringLiteral("--management-up-down"));
    // config + 2 steps over the flag and its file name: with --config at 8 and the file at 9, the
    // two new arguments land at 10 and 11. OvpnArguments has to supply the flags searched for
    // here, since indexOf gives -1 for a missing one.
    qsizetype config = arguments.indexOf(QStringLiteral("--config"));
    arguments.insert(config + 2, QStringLiteral("--script-security"));
    arguments.insert(config + 3, QStringLiteral("1"));
    if (deployment.openVpnPing) {
        const QStringList keepalive{QStringLiteral("--ping"),         QStringLiteral("10"),
                                    QStringLiteral("--ping-restart"), QStringLiteral("30"),
                                    QStringLiteral("--connect-timeout"), QStringLiteral("10")};
        // Each insertion pushes --config one place on and config++ follows it, so the six
        // arguments keep their order: with --config at 8 they take 8 to 13 and the flag ends at
        // 14. The insertions above come first because they need config still at its old place.
        for (const QString& argument : keepalive) arguments.insert(config++, argument);
    }
    return arguments;
}

}  // namespace

// guard_ and dns_ are built from options_, not from the parameter, which has been moved from by
// then. Members are initialised in the order of their declaration, so options_ has to stay
// declared before both.
TunnelService::TunnelService(ServiceOptions options, gid_t allowedGroup, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      allowedGroup_(allowedGroup),
      guard_(GuardSetup(options_)),
      dns_(DnsSetup(options_)) {
    // A table or resolvers left by a service that crashed have no client behind them any more.
    guard_.Drop();
    dns_.Recover();
}

// The guard is dropped last, because DiscardTunnel still reports the tunnel's end to it. No
// message goes to an owner from here.
TunnelService::~TunnelService() {
    DiscardTunnel();
    guard_.Drop();
}

void TunnelService::Accept(QLocalSocket* socket) {
    const std::optional<PeerIdentity> peer = ReadPeerIdentity(int(socket->socketDescriptor()));
    // A refused socket never gets a ServiceConnection, so its deletion is arranged here. A socket
    // that is already unconnected will not emit disconnected again, hence the second test. The
    // answer carries request 0 because no request has been read.
    auto refuse = [socket](const QString& why) {
        socket->write(EventFrame(Answer{0, AnswerCode::NotPermitted, why}));
        socket->flush();
        socket->disconnectFromServer();
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
    };
    if (!peer) {
        qWarning("a peer without credentials: refused");
        refuse(QStringLiteral("the peer's credentials cannot be read"));
        return;
    }
    if (!IsPermitted(*peer, allowedGroup_)) {
        qWarning("uid %u (pid %d) is not root and not in group %u: refused", peer->uid,
                 int(peer->pid), allowedGroup_);
        refuse(QStringLiteral("only root and the members of the service's group may ask"));
        return;
    }
    // Refused peers are never added to connections_, so they take none of these places.
    if (connections_.size() >= kMaxConnections) {
        qWarning("uid %u: too many connections; refused", peer->uid);
        refuse(QStringLiteral("too many connections"));
        return;
    }
    // The connection becomes the socket's parent and puts off its first read to the event loop, so
    // both signals are connected before a request can arrive.
    auto* connection = new ServiceConnection(socket, *peer, this);
    connections_.append(connection);
    connect(connection, &ServiceConnection::RequestArrived, this, &TunnelService::Handle);
    connect(connection, &ServiceConnection::Closed, this, &TunnelService::ConnectionClosed);
}

// The handlers answer the request themselves, in refusal as in success, with its type byte;
// nothing is answered here except a type that no branch takes.
void TunnelService::Handle(ServiceConnection* from, const Request& request) {
    const quint8 type = TypeByte(request);
    if (const auto* up = std::get_if<OpenVpnUp>(&request)) return BringUpOpenVpn(from, *up);
    if (std::holds_alternative<Down>(request)) return BringDown(from);
    if (std::holds_alternative<Status>(request)) return ReportStatus(from);
    if (std::holds_alternative<tunnelproto::ResetSiteConnections>(request))
        return ResetSiteConnections(from);
    if (const auto* guard = std::get_if<Guard>(&request)) return SwitchGuard(from, *guard);
    // The fields are filled by position: the first flag chooses PPTP over L2TP, and user and
    // password are both text, so swapping them would still compile.
    if (const auto* up = std::get_if<PptpUp>(&request))
        return BringUpPpp(from, {type, true, up->server, up->user, up->password, false});
    if (const auto* up = std::get_if<L2tpUp>(&request))
        return BringUpPpp(from,
                          {type, false, up->server, up->user, up->password, up->usePreSharedKey});
    from->Answer(type, AnswerCode::UnknownRequest, QStringLiteral("not a request"));
}

// Lets a caller through when there is no tunnel, when the tunnel's owner has gone, or when the
// caller owns it. While A owns a tunnel B gets Busy; once A's connection has closed B may ask,
// even if the tunnel is still going down. The caller must then call DiscardTunnel before it starts
// another. A false return has already been answered.
bool TunnelService::MayBringUp(ServiceConnection* from, quint8 request) {
    if (tunnel_.state == TunnelState::Idle || !tunnel_.owner || tunnel_.owner == from) return true;
    from->Answer(request, AnswerCode::Busy,
                 QStringLiteral("the machine's tunnel belongs to another connection"));
    return false;
}

bool TunnelService::PrepareRuntimeFolder(QString* why) {
    // The runtime folder also holds the socket that members open, so it stays as the
    // administrator made it; the tunnels' files go into a folder of root's alone inside it.
    if (auto problem = UntrustedReason(options_.runtimeFolder, PathKind::Folder)) {
        *why = *problem;
        return false;
    }
    const QString folder = PrivateFolder();
    const QByteArray raw = folder.toLocal8Bit();
    // A folder that exists already is accepted at this point, so the check below has to judge both
    // cases. The mode given here counts only for a new folder; the chmod at the end brings an old
    // one to 0700.
    if (::mkdir(raw.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("%1 cannot be made").arg(folder);
        return false;
    }
    // Comes before the chmod, which follows symbolic links and would change whatever one pointed
    // to.
    if (auto problem = UntrustedReason(folder, PathKind::Folder)) {
        *why = *problem;
        return false;
    }
    ::chmod(raw.constData(), 0700);
    return true;
}

QString TunnelService::PrivateFolder() const {
    return options_.runtimeFolder + QStringLiteral("/private");
}

// Whatever can be refused without touching the running tunnel is tested before DiscardTunnel: a
// bad configuration, a refused program or a refused folder leaves the caller's old tunnel up. A
// failure after that point leaves the machine without a tunnel.
void TunnelService::BringUpOpenVpn(ServiceConnection* from, const OpenVpnUp& request) {
    const quint8 type = static_cast<quint8>(RequestType::OpenVpnUp);
    if (!MayBringUp(from, type)) return;
    const DeploymentLoad load = LoadDeployment(options_.configFolder, DeploymentUse::OpenVpn);
    if (!load.deployment) {
        qWarning("OpenVPN refused: %s", qPrintable(load.problem));
        return from->Answer(type, AnswerCode::ConfigurationRefused, load.problem);
    }
    if (auto problem = UntrustedReason(options_.openvpn, PathKind::Program)) {
        qWarning("OpenVPN refused: %s", qPrintable(*problem));
        return from->Answer(type, AnswerCode::StartFailed, *problem);
    }
    QString why;
    if (!PrepareRuntimeFolder(&why)) {
        qWarning("OpenVPN refused: %s", qPrintable(why));
        return from->Answer(type, AnswerCode::StartFailed, why);
    }
    // The caller's own tunnel (stop, then connect), or one whose owner is gone and that is
    // going down anyway: it goes at once, and no event of it follows.
    DiscardTunnel();
    const auto port = static_cast<quint16>(load.deployment->openVpnPort);
    // Opened after the old tunnel's end was reported to the guard and before the process starts,
    // so that its first packets find the way open. The port is opened for TCP and UDP alike, as
    // this code does not look at which of them the configuration uses.
    if (!OpenGuardTo(from, type, request.server,
                     {{GuardTransport::Tcp, port}, {GuardTransport::Udp, port}},
                     load.deployment->sessionPort))
        return;

    // QTemporaryDir replaces the XXXXXX with characters of its own and removes the folder when it
    // is destroyed. An early return therefore cleans up by itself, and a started run keeps the
    // folder through tunnel_.runFolder.
    auto runFolder =
        std::make_unique<QTemporaryDir>(PrivateFolder() + QStringLiteral("/openvpn-XXXXXX"));
    if (!runFolder->isValid())
        return from->Answer(type, AnswerCode::StartFailed,
                            QStringLiteral("no private folder in %1").arg(PrivateFolder()));
    const QString socket = runFolder->filePath(QStringLiteral("management"));
    OpenVpnRun::Setup setup;
    setup.program = options_.openvpn;
    setup.arguments =
        OpenVpnArguments(options_, *load.deployment, runFolder->path(), socket, request);
    setup.managementSocket = socket;
    setup.user = WideToAnsi(request.user);
    setup.password = WideToAnsi(request.password);

    auto* run = new OpenVpnRun(std::move(setup), this);
    if (!run->Start(&why)) {
        // Nothing is connected to the run yet and tunnel_ does not point to it, so it can be
        // deleted directly.
        delete run;
        qWarning("OpenVPN could not start: %s", qPrintable(why));
        return from->Answer(type, AnswerCode::StartFailed, why);
    }
    // The test for ComingUp keeps a late completion from bringing back a tunnel that is going
    // down, and a repeated one from reporting it to the guard twice. The interface is looked up by
    // tunnel_.address, so AddressSeen has to come before the completion.
    connect(run, &OpenVpnRun::Event, this, [this](int code) {
        SendToOwner(OvpnEvent{static_cast<quint32>(code)});
        if (code == ovpn::kCompleted && tunnel_.state == TunnelState::ComingUp) {
            SetState(TunnelState::Up);
            guard_.TunnelUp(InterfaceOfAddress(tunnel_.address));
        }
    });
    connect(run, &OpenVpnRun::AddressSeen, this, [this](const QString& address) {
        tunnel_.address = address;
        SendToOwner(TunnelAddress{address});
    });
    connect(run, &OpenVpnRun::DnsPushed, this,
            [this](const PushedDns& pushed) { dns_.Apply(pushed); });
    // The 0 stands in the place of the RAS error, which an OpenVPN run does not have.
    connect(run, &OpenVpnRun::Ended, this, [this](int finalEvent, const QString& end) {
        TunnelEnded(static_cast<quint32>(finalEvent), 0, end);
    });

    tunnel_.owner = from;
    // The uid is copied because owner becomes null when its connection closes, while the log still
    // names the uid.
    tunnel_.ownerUid = from->Peer().uid;
    tunnel_.protocol = TunnelProtocol::OpenVpn;
    tunnel_.address.clear();
    tunnel_.openVpn = run;
    tunnel_.runFolder = std::move(runFolder);
    qInfo("uid %u: OpenVPN to %s started (pid %d)", tunnel_.ownerUid, qPrintable(request.server),
          int(run->ProcessId()));
    // Owner and state are set before the answer goes out. Answer can drop a peer that does not
    // read, which runs ConnectionClosed at once; with the state still Idle, StartTakingDown would
    // return and leave the process running without an owner.
    SetState(TunnelState::ComingUp);
    from->Answer(type, AnswerCode::Ok, QStringLiteral("OpenVPN started"));
}

std::optional<std::pair<AnswerCode, QString>> TunnelService::PppRefusal(
    const PppRequest& request, const QString& preSharedKey) const {
    // Only the programs this call needs are checked, so a machine without xl2tpd can still place a
    // PPTP call.
    const QStringList programs{options_.pppd, request.pptp ? options_.pptp : options_.xl2tpd};
    for (const QString& program : programs) {
        if (auto problem = UntrustedReason(program, PathKind::Program))
            return std::pair(AnswerCode::StartFailed, *problem);
    }
    // The key goes only to a daemon behind a socket that no one but root could have put there.
    if (!request.pptp && !preSharedKey.isEmpty()) {
        if (auto problem = UntrustedViciSocket(options_.viciSocket))
            return std::pair(AnswerCode::StartFailed, *problem);
    }
    return std::nullopt;
}

// Keeps the order of BringUpOpenVpn: checks first, then the old tunnel goes, the guard opens and
// the call starts. PPTP and L2TP differ in the programs checked, the paths opened and the key.
void TunnelService::BringUpPpp(ServiceConnection* from, const PppRequest& request) {
    const char* name = request.pptp ? "PPTP" : "L2TP";
    if (!MayBringUp(from, request.type)) return;
    const DeploymentLoad load = LoadDeployment(options_.configFolder, DeploymentUse::Settings);
    if (!load.deployment) {
        qWarning("%s refused: %s", name, qPrintable(load.problem));
        return from->Answer(request.type, AnswerCode::ConfigurationRefused, load.problem);
    }
    if (auto refusal = PppRefusal(request, load.deployment->preSharedKey)) {
        qWarning("%s refused: %s", name, qPrintable(refusal->second));
        return from->Answer(request.type, refusal->first, refusal->second);
    }
    QString why;
    if (!PrepareRuntimeFolder(&why)) {
        qWarning("%s refused: %s", name, qPrintable(why));
        return from->Answer(request.type, AnswerCode::StartFailed, why);
    }
    DiscardTunnel();
    // PPTP has its control connection on TCP 1723 and carries its data in GRE. L2TP runs on UDP
    // 1701, with two IKE ports and ESP for IPsec. GRE and ESP have no ports, hence the 0. The
    // IPsec paths are opened whether or not the deployment has a key.
    const QList<std::pair<GuardTransport, quint16>> paths =
        request.pptp ? QList<std::pair<GuardTransport, quint16>>{{GuardTransport::Tcp, kPptpPort},
                                                                 {GuardTransport::Gre, 0}}
                     : QList<std::pair<GuardTransport, quint16>>{{GuardTransport::Udp, kL2tpPort},
                                                                 {GuardTransport::Udp, kIkePort},
                                                                 {GuardTransport::Udp, kIkeNatPort},
                                                                 {GuardTransport::Esp, 0}};
    if (!OpenGuardTo(from, request.type, request.server, paths, load.deployment->sessionPort))
        return;

    PppCall::Setup setup;
    setup.programs.pppd = options_.pppd;
    setup.programs.pptp = options_.pptp;
    setup.programs.xl2tpd = options_.xl2tpd;
    setup.programs.viciSocket = options_.viciSocket;
    setup.programs.runtimeFolder = PrivateFolder();
    // The owner's going must end the call within two seconds: SIGKILL follows soon.
    setup.programs.hangUpKillMs = 1000;
    setup.phoneBook = PrivateFolder() + QStringLiteral("/phonebook");
    setup.pptp = request.pptp;
    setup.server = request.server;
    setup.user = request.user;
    setup.password = request.password;
    // The deployment decides, not the request: the client always asks for the key without
    // knowing whether there is one. Without a key the call is plain L2TP; with one it is never
    // placed unprotected, even when strongSwan does not answer (the dial then fails as an
    // IPsec failure instead of falling back as it did when strongSwan was missing).
    if (!request.pptp) setup.preSharedKey = load.deployment->preSharedKey;
    auto* call = new PppCall(std::move(setup), this);
    if (!call->Start(&why)) {
        delete call;
        qWarning("%s could not start: %s", name, qPrintable(why));
        return from->Answer(request.type, AnswerCode::StartFailed, why);
    }
    connect(call, &PppCall::Progress, this, [this](int state, int error) {
        SendToOwner(RasEvent{static_cast<quint32>(state), static_cast<quint32>(error)});
        // A progress report with an error is passed on to the owner but does not count as up, even
        // when its state is kConnected.
        if (state == ras::kConnected && error == 0 && tunnel_.state == TunnelState::ComingUp) {
            SetState(TunnelState::Up);
            guard_.TunnelUp(InterfaceOfAddress(tunnel_.address));
        }
    });
    connect(call, &PppCall::AddressSeen, this, [this](const QString& address) {
        tunnel_.address = address;
        SendToOwner(TunnelAddress{address});
    });
    // The first 0 means that there is no final OpenVPN event, so TunnelEnded sends none.
    connect(call, &PppCall::Ended, this, [this](int error, const QString& end) {
        TunnelEnded(0, static_cast<quint32>(error), end);
    });

    tunnel_.owner = from;
    tunnel_.ownerUid = from->Peer().uid;
    tunnel_.protocol = request.pptp ? TunnelProtocol::Pptp : TunnelProtocol::L2tp;
    tunnel_.address.clear();
    // DiscardTunnel has set openVpn to null, so one of the two pointers is set while a tunnel
    // runs, never both.
    tunnel_.ppp = call;
    qInfo("uid %u: %s to %s started", tunnel_.ownerUid, name, qPrintable(request.server));
    SetState(TunnelState::ComingUp);
    from->Answer(request.type, AnswerCode::Ok, QStringLiteral("%1 started").arg(name));
}

// Ok means that the taking down has begun, not that it is over; the end follows as a TunnelEnded
// event. Asking again while it goes down, or when there is no tunnel, is answered Ok as well.
void TunnelService::BringDown(ServiceConnection* from) {
    const quint8 type = static_cast<quint8>(RequestType::Down);
    if (tunnel_.state == TunnelState::Idle)
        return from->Answer(type, AnswerCode::Ok, QStringLiteral("no tunnel"));
    if (tunnel_.owner != from)
        return from->Answer(type, AnswerCode::NotYourTunnel,
                            QStringLiteral("the tunnel belongs to another connection"));
    StartTakingDown();
    from->Answer(type, AnswerCode::Ok, QStringLiteral("going down"));
}

void TunnelService::ReportStatus(ServiceConnection* from) {
    StatusReport report;
    report.state = tunnel_.state;
    report.protocol = tunnel_.protocol;
    report.ownedByCaller = tunnel_.owner == from && tunnel_.state != TunnelState::Idle;
    // Only the owner learns where its tunnel ends; others only that the machine's is in use.
    if (report.ownedByCaller) {
        report.address = tunnel_.address;
        const InterfaceCounters counters = CountersOfAddress(tunnel_.address);
        report.bytesSent = counters.bytesSent;
        report.bytesReceived = counters.bytesReceived;
    }
    // The report goes out before the answer, so a client that sees the Ok already has the figures.
    from->Send(report);
    from->Answer(static_cast<quint8>(RequestType::Status), AnswerCode::Ok, {});
}

void TunnelService::ResetSiteConnections(ServiceConnection* from) {
    const quint8 type = static_cast<quint8>(RequestType::ResetSiteConnections);
    if (tunnel_.state == TunnelState::Idle || tunnel_.owner != from)
        return from->Answer(type, AnswerCode::NotYourTunnel,
                            QStringLiteral("only the tunnel's owner may reset site connections"));
    const DeploymentLoad load = LoadDeployment(options_.configFolder, DeploymentUse::Settings);
    if (!load.deployment) return from->Answer(type, AnswerCode::ConfigurationRefused, load.problem);
    // The uid is the asking peer's own and the addresses are the deployment's, so a caller cannot
    // name another account or another target.
    const int reset =
        ResetConnectionsOfUid(from->Peer().uid, load.deployment->siteAddresses, kSitePort);
    qInfo("uid %u: %d site connections reset", from->Peer().uid, reset);
    from->Answer(type, AnswerCode::Ok, QStringLiteral("%1 connections reset").arg(reset));
}

// The guard is told which connection asked, and ConnectionClosed tells it later when that
// connection is gone.
void TunnelService::SwitchGuard(ServiceConnection* from, const Guard& request) {
    const auto [code, text] = guard_.Switch(from, request);
    from->Answer(static_cast<quint8>(RequestType::Guard), code, text);
}

// On false the peer has already had its GuardFailed answer, so the caller just returns; answering
// there too would send two answers to one request.
bool TunnelService::OpenGuardTo(ServiceConnection* from, quint8 request, const QString& server,
                                const QList<std::pair<GuardTransport, quint16>>& paths,
                                int sessionPort) {
    QString why;
    if (guard_.AllowTunnelServer(server, paths, sessionPort, &why)) return true;
    from->Answer(request, AnswerCode::GuardFailed, why);
    return false;
}

// Runs inside the connection's Drop, while the object still exists. owner has to become null here,
// because the connection deletes itself soon and later events would go through a dangling pointer.
// While a tunnel is still going down CheckQuiet stays silent, and TunnelEnded calls it again.
void TunnelService::ConnectionClosed(ServiceConnection* connection) {
    connections_.removeOne(connection);
    guard_.ConnectionClosed(connection);
    if (tunnel_.owner == connection) {
        qInfo("uid %u: the owner's connection closed; taking the tunnel down", tunnel_.ownerUid);
        tunnel_.owner = nullptr;
        StartTakingDown();
    }
    CheckQuiet();
}

// Asks the run to stop and does not wait; its Ended signal later leads to TunnelEnded. The test at
// the top keeps Stop from being called twice, for instance when the owner sends Down and then
// closes its connection.
void TunnelService::StartTakingDown() {
    if (tunnel_.state == TunnelState::Idle || tunnel_.state == TunnelState::GoingDown) return;
    SetState(TunnelState::GoingDown);
    if (tunnel_.openVpn) tunnel_.openVpn->Stop();
    if (tunnel_.ppp) tunnel_.ppp->Stop();
}

void TunnelService::TunnelEnded(quint32 finalOvpnEvent, quint32 rasError, const QString& why) {
    qInfo("tunnel ended: %s", qPrintable(why));
    // Everything of the tunnel is gone before its owner hears of the end.
    ServiceConnection* owner = tunnel_.owner;
    // The owner was copied first because this call clears it. With the state back at Idle before
    // the messages go out, a new bring-up that follows them finds the machine free.
    DiscardTunnel();
    if (owner) {
        // If this Send drops the connection, the object lives on until the event loop deletes it,
        // and the next Send returns at once.
        if (finalOvpnEvent) owner->Send(OvpnEvent{finalOvpnEvent});
        owner->Send(tunnelproto::TunnelEnded{rasError, why});
    }
    CheckQuiet();
}

// May be called in any state; with no tunnel it undoes nothing and the state stays Idle.
void TunnelService::DiscardTunnel() {
    // Lookups leave the tunnel's resolvers while its link still exists, so that the resolver
    // service can be told about the link it knows.
    dns_.Revert();
    if (tunnel_.openVpn) {
        // Cuts the run's signals before Kill, so that the end of a discarded run is not taken for
        // the end of the tunnel that replaces it. deleteLater is needed because this may be
        // running inside that object's own Ended signal.
        tunnel_.openVpn->disconnect(this);
        tunnel_.openVpn->Kill();
        tunnel_.openVpn->deleteLater();
    }
    tunnel_.openVpn = nullptr;
    // The folder holds the management socket and OpenVPN's temporary files, so it goes after the
    // process has been killed.
    tunnel_.runFolder.reset();
    if (tunnel_.ppp) {
        tunnel_.ppp->disconnect(this);
        tunnel_.ppp->Kill();  // its processes and route go now, before any new tunnel's
        tunnel_.ppp->deleteLater();
    }
    tunnel_.ppp = nullptr;
    tunnel_.owner = nullptr;
    tunnel_.protocol = TunnelProtocol::None;
    tunnel_.address.clear();
    SetState(TunnelState::Idle);
    guard_.TunnelGone();
}

void TunnelService::SetState(TunnelState state) {
    if (tunnel_.state == state) return;
    qInfo("tunnel: %s -> %s", StateName(tunnel_.state), StateName(state));
    tunnel_.state = state;
}

void TunnelService::SendToOwner(const Event& event) {
    if (tunnel_.owner) tunnel_.owner->Send(event);
}

// Close emits Closed, which removes the connection from connections_ during the loop, so the loop
// walks a copy. The tunnel may still be going down when this returns; BecameQuiet tells when it is
// gone too.
void TunnelService::Shutdown() {
    StartTakingDown();
    guard_.Drop();
    for (ServiceConnection* connection : QList<ServiceConnection*>(connections_))
        connection->Close();
}

// A tunnel that is going down still counts as busy, so its processes and resolvers are dealt with
// before the service calls itself quiet.
bool TunnelService::IsQuiet() const {
    return connections_.isEmpty() && tunnel_.state == TunnelState::Idle;
}

// Called where a connection closes and where a tunnel ends, as either can be the last thing to go.
// The signal may come more than once, so a receiver has to bear a repeat.
void TunnelService::CheckQuiet() {
    if (IsQuiet()) emit BecameQuiet();
}

}  // namespace nuv::tunneld
