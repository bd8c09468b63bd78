#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "tunneld/LeakGuardLoader.h"
#include "tunneld/LeakGuardRules.h"
#include "tunnelproto/TunnelMessages.h"

namespace nuv::tunneld {

class ServiceConnection;

// The leak guard's life: on from the subscriber's login (the connection asks) until the
// logout (it asks again) or the connection's end, whichever way that comes; through every
// tunnel change in between the table stays and is only replaced. No client, no guard.
class LeakGuard {
public:
    struct Setup {
        bool mayGuardHere = false;  // whether this network is the service's to guard
        QString nft = QStringLiteral("/usr/sbin/nft");
        QString configFolder;
        uid_t serviceUid = 0;
        QStringList resolverFiles{QStringLiteral("/etc/resolv.conf"),
                                  QStringLiteral("/run/systemd/resolve/resolv.conf")};
    };

    explicit LeakGuard(Setup setup);

    using Outcome = std::pair<tunnelproto::AnswerCode, QString>;
    Outcome Switch(ServiceConnection* from, const tunnelproto::Guard& request);
    void ConnectionClosed(ServiceConnection* connection);

    // Before a tunnel program starts: its way to the server must be open first. False (with
    // why) when the guard holds and the table could not be replaced.
    bool AllowTunnelServer(const QString& server,
                           const QList<std::pair<GuardTransport, quint16>>& paths, int sessionPort,
                           QString* why);
    void TunnelUp(const QString& device);
    void TunnelGone();
    // The service stops, or starts after a crash: whatever table is there goes.
    void Drop();

    bool IsOn() const { return owner_ != nullptr; }

private:
    bool Reload(QString* why);
    void Log(const QStringList& ignored) const;

    Setup setup_;
    LeakGuardLoader loader_;
    ServiceConnection* owner_ = nullptr;
    LeakGuardInput input_;
    QList<GuardEndpoint> deploymentHosts_;
    QList<GuardEndpoint> sessionServer_;
};

}  // namespace nuv::tunneld
