#pragma once

#include <sys/types.h>

#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <utility>

#include "tunneld/LeakGuard.h"
#include "tunneld/ServiceOptions.h"
#include "tunneld/TunnelDns.h"
#include "tunnelproto/TunnelMessages.h"

class QLocalSocket;

namespace nuv::tunneld {

class OpenVpnRun;
class PppCall;
class ServiceConnection;

// The machine's one tunnel and the peers that ask about it. The tunnel belongs to the
// connection that brought it up: only that connection may take it down, replace it or reset
// its uid's site connections, and only it hears the tunnel's events. When the owner goes away
// for any reason, the tunnel goes down with it.
class TunnelService : public QObject {
    Q_OBJECT

public:
    TunnelService(ServiceOptions options, gid_t allowedGroup, QObject* parent = nullptr);
    ~TunnelService() override;

    // Checks the peer with the kernel's record of it; a peer that is neither root nor in the
    // group is answered NotPermitted and closed.
    void Accept(QLocalSocket* socket);
    // Takes the tunnel down (the service is stopping).
    void Shutdown();

    bool IsQuiet() const;  // no connection and no tunnel

    static constexpr int kMaxConnections = 64;

signals:
    void BecameQuiet();

private:
    struct Tunnel {
        tunnelproto::TunnelState state = tunnelproto::TunnelState::Idle;
        tunnelproto::TunnelProtocol protocol = tunnelproto::TunnelProtocol::None;
        ServiceConnection* owner = nullptr;
        uid_t ownerUid = 0;
        QString address;
        OpenVpnRun* openVpn = nullptr;
        std::unique_ptr<QTemporaryDir> runFolder;  // the management socket's private folder
        PppCall* ppp = nullptr;
    };

    void Handle(ServiceConnection* from, const tunnelproto::Request& request);
    void BringUpOpenVpn(ServiceConnection* from, const tunnelproto::OpenVpnUp& request);
    // PPTP (no key) or L2TP: both dial through pppd.
    struct PppRequest {
        quint8 type;
        bool pptp;
        QString server;
        QString user;
        QString password;
        bool usePreSharedKey;
    };
    void BringUpPpp(ServiceConnection* from, const PppRequest& request);
    // Why a PPP call may not start with these programs and that key, if it may not.
    std::optional<std::pair<tunnelproto::AnswerCode, QString>> PppRefusal(
        const PppRequest& request, const QString& preSharedKey) const;
    void BringDown(ServiceConnection* from);
    void ReportStatus(ServiceConnection* from);
    void ResetSiteConnections(ServiceConnection* from);
    void ConnectionClosed(ServiceConnection* connection);
    void SwitchGuard(ServiceConnection* from, const tunnelproto::Guard& request);
    // The guard's table opens the way to `server` before a tunnel program tries it; answers
    // GuardFailed (false) when the guard holds and cannot.
    bool OpenGuardTo(ServiceConnection* from, quint8 request, const QString& server,
                     const QList<std::pair<GuardTransport, quint16>>& paths, int sessionPort);

    // Whether `from` may bring a tunnel up now: no tunnel, its own, or one whose owner is gone.
    // Answers Busy otherwise.
    bool MayBringUp(ServiceConnection* from, quint8 request);
    bool PrepareRuntimeFolder(QString* why);
    QString PrivateFolder() const;  // root's alone: management sockets and the tunnels' files
    void StartTakingDown();
    // The tunnel's program is gone: OpenVPN's closing event (0 for none) or the PPP call's
    // remote-access code goes to the owner before the end itself.
    void TunnelEnded(quint32 finalOvpnEvent, quint32 rasError, const QString& why);
    void DiscardTunnel();
    // The one place where the tunnel's state changes.
    void SetState(tunnelproto::TunnelState state);
    void SendToOwner(const tunnelproto::Event& event);
    void CheckQuiet();

    ServiceOptions options_;
    gid_t allowedGroup_;
    QList<ServiceConnection*> connections_;
    Tunnel tunnel_;
    LeakGuard guard_;
    TunnelDns dns_;
};

}  // namespace nuv::tunneld
