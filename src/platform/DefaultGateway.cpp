#include "platform/DefaultGateway.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QList>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/Ipv4Text.h"

namespace nuv {
namespace {

constexpr unsigned kRouteUp = 0x1;       // RTF_UP
constexpr unsigned kRouteGateway = 0x2;  // RTF_GATEWAY
// The table of a busy router holds a few thousand lines; anything beyond this is not read.
constexpr qint64 kMaxTableBytes = 4 * 1024 * 1024;

struct Route {
    QString device;
    quint32 destination = 0;
    quint32 gateway = 0;
    quint32 flags = 0;
    quint32 metric = 0;
    quint32 mask = 0;

    bool IsDefault() const { return destination == 0 && mask == 0; }
    bool ViaGateway() const { return (flags & kRouteGateway) && gateway != 0; }
    // The more addresses a route covers, the nearer it comes to a default route.
    int PrefixLength() const { return std::popcount(mask); }
};

bool ParseHex(const QByteArray& field, quint32& value) {
    bool ok = false;
    value = field.toUInt(&ok, 16);
    return ok;
}

bool ParseDecimal(const QByteArray& field, quint32& value) {
    bool ok = false;
    value = field.toUInt(&ok, 10);
    return ok;
}

// The first line names the columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
std::optional<Route> ParseRoute(const QByteArray& line) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 8) return std::nullopt;
    Route route;
    route.device = QString::fromLocal8Bit(fields[0]);
    if (!ParseHex(fields[1], route.destination) || !ParseHex(fields[2], route.gateway) ||
        !ParseHex(fields[3], route.flags) || !ParseDecimal(fields[6], route.metric) ||
        !ParseHex(fields[7], route.mask))
        return std::nullopt;
    return route;
}

// The better of two routes to the router; the later one wins a tie.
bool AtLeastAsGood(const Route& candidate, const Route& best) {
    if (candidate.PrefixLength() != best.PrefixLength())
        return candidate.PrefixLength() < best.PrefixLength();
    return candidate.metric <= best.metric;
}

}  // namespace

QString DefaultGatewayFromRouteTable(const QByteArray& table, const TunnelDeviceTest& isTunnel) {
    QHash<QString, bool> tunnelDevices;  // each device asked once
    auto onTunnel = [&](const QString& device) {
        auto known = tunnelDevices.constFind(device);
        if (known == tunnelDevices.cend())
            known = tunnelDevices.insert(device, isTunnel && isTunnel(device));
        return *known;
    };

    std::optional<Route> best;
    bool defaultElsewhere = false;  // a default route that is no router of the own network
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const std::optional<Route> route = ParseRoute(lines[i]);
        if (!route || !(route->flags & kRouteUp)) continue;
        const bool ownRouter = route->ViaGateway() && !onTunnel(route->device);
        if (!ownRouter) {
            defaultElsewhere = defaultElsewhere || route->IsDefault();
            continue;
        }
        if (!best || AtLeastAsGood(*route, *best)) best = route;
    }
    // Without any default route the PC has no way out, and a route to some network is no
    // router of its own; while a tunnel holds the default route, that route is the way to the
    // tunnel's server through the subscriber's router.
    if (!best || (!best->IsDefault() && !defaultElsewhere)) return {};
    // The kernel prints the address as the 32-bit number its network-order bytes make in this
    // machine's byte order, so that number is the address in network order.
    return Ipv4ToText(best->gateway);
}

bool IsTunnelDevice(const QString& device) {
    const QByteArray name = device.toLocal8Bit();
    if (name.isEmpty() || name.size() >= IFNAMSIZ) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::memcpy(request.ifr_name, name.constData(), name.size());
    bool tunnel = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_POINTOPOINT);
    if (!tunnel) {
        ethtool_drvinfo driver{};
        driver.cmd = ETHTOOL_GDRVINFO;
        request.ifr_data = reinterpret_cast<char*>(&driver);
        tunnel = ::ioctl(fd, SIOCETHTOOL, &request) == 0 && std::strcmp(driver.driver, "tun") == 0;
    }
    ::close(fd);
    return tunnel;
}

QString ProcNetRouteGateway::DefaultGateway() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Files of /proc report no size; read until their end.
    return DefaultGatewayFromRouteTable(file.read(kMaxTableBytes), IsTunnelDevice);
}

}  // namespace nuv
