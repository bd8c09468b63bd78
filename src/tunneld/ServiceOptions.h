#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <optional>

namespace nuv::tunneld {

// The service's command line. Every path is the administrator's (systemd's unit, or the
// client's own start of the service when it runs as root); no environment variable changes
// which programs run.
struct ServiceOptions {
    QString configFolder = QStringLiteral("/etc/nuvclient");
    QString groupName = QStringLiteral("nuvclient");
    std::optional<gid_t> groupId;  // --group-id: takes the place of the name
    QString runtimeFolder = QStringLiteral("/run/nuvclient");
    QString openvpn = QStringLiteral("/usr/sbin/openvpn");
    QString pppd = QStringLiteral("/usr/sbin/pppd");
    QString pptp = QStringLiteral("/usr/sbin/pptp");
    QString xl2tpd = QStringLiteral("/usr/sbin/xl2tpd");
    QString viciSocket = QStringLiteral("/run/charon.vici");  // strongSwan's control socket
    QString nft = QStringLiteral("/usr/sbin/nft");
    // Where the tunnel's resolvers go when no resolver service takes them.
    QString resolverFile = QStringLiteral("/etc/resolv.conf");
    QString resolvconf = QStringLiteral("/usr/sbin/resolvconf");
    QString listenPath;               // --listen: bind this socket instead of systemd's
    std::optional<int> connectionFd;  // --connection-fd: serve this one connection only
    // --guard-network yes|no: whether this network is the service's to guard and to give the
    // tunnel's resolvers. A child service runs where its root client runs, often the machine
    // that builds and tests, so it does so only when told to (a test or the demo, inside a
    // namespace of its own).
    std::optional<bool> guardNetwork;
    bool MayGuardNetwork() const { return guardNetwork.value_or(!connectionFd.has_value()); }
};

struct ParsedOptions {
    std::optional<ServiceOptions> options;
    QString problem;    // why the command line was refused
    bool help = false;  // --help was asked for
};

ParsedOptions ParseServiceOptions(const QStringList& arguments);
QString ServiceUsage();

}  // namespace nuv::tunneld
