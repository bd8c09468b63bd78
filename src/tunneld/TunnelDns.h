#pragma once

#include <QString>

#include "tunneld/PushedDns.h"

namespace nuv::tunneld {

// The PC's name lookups while a tunnel is up: to the resolvers its server pushed, through the
// first facility the machine has: systemd-resolved on the tunnel's link, else resolvconf's
// record for the tunnel's device, else a resolver file of the service's own. Everything goes
// back when the tunnel goes, and after a crash when the next service starts.
class TunnelDns {
public:
    struct Setup {
        // Whether the resolvers of the network the service runs in are its to change: as the
        // guard, never on a machine that builds and tests, outside a namespace it made.
        bool mayChange = false;
        QString resolverFile = QStringLiteral("/etc/resolv.conf");
        QString resolvconf = QStringLiteral("/usr/sbin/resolvconf");
        QString privateFolder;  // root's alone: the kept copy and the record of resolvconf
    };

    explicit TunnelDns(Setup setup);
    ~TunnelDns();

    // A service that starts: whatever a run that crashed left goes back.
    void Recover();
    // The tunnel's device came up with these pushed options. Nothing pushed, nothing changed.
    void Apply(const PushedDns& pushed);
    // The tunnel is gone (or replaced): the lookups go where they went before.
    void Revert();

private:
    enum class Road { None, Resolved, Resolvconf, File };

    bool ThroughResolved(const PushedDns& pushed);
    bool ThroughResolvconf(const PushedDns& pushed);
    bool ThroughFile(const PushedDns& pushed);
    QString ResolvconfRecordFile() const;
    QString KeptCopy() const;

    Setup setup_;
    Road road_ = Road::None;
    int interfaceIndex_ = 0;
    QString record_;
};

}  // namespace nuv::tunneld
