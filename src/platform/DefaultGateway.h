#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace nuv {

// The router of this PC: the subscriber's own router, never a tunnel's far end.
class GatewayReader {
public:
    virtual ~GatewayReader() = default;
    // Dotted IPv4 text; empty when the PC's own network has no router in its routes.
    virtual QString DefaultGateway() const = 0;
};

// Whether a network device carries a tunnel (PPP, TUN/TAP, another point-to-point link)
// rather than the subscriber's own network.
using TunnelDeviceTest = std::function<bool(const QString& device)>;

// The kernel's routing table as /proc/net/route lists it (a header line, then one route a
// line, fields separated by blanks, addresses as the kernel's 32-bit numbers in hexadecimal).
// Only routes that are up, go through a gateway and leave by a device of the PC's own network
// count. The router is the gateway of such a default route (destination and mask 0), the
// lowest metric first and the one listed last among equals. When a tunnel holds the default
// route instead (pppd's "replacedefaultroute" deletes the old one; its own has no gateway),
// the router is the one the physical link still reaches the world through, in practice the
// route to the tunnel's server: of the remaining routes, the one covering the most addresses,
// then the lowest metric. Lines that do not parse are skipped.
QString DefaultGatewayFromRouteTable(const QByteArray& table, const TunnelDeviceTest& isTunnel);

// Asks the kernel about a device of the calling thread's network namespace: point-to-point
// (PPP, TUN, WireGuard, GRE) or driven by the TUN/TAP driver (a TAP device looks like
// Ethernet otherwise). A device the kernel does not know is taken for a physical one.
bool IsTunnelDevice(const QString& device);

class ProcNetRouteGateway final : public GatewayReader {
public:
    explicit ProcNetRouteGateway(QString path = QStringLiteral("/proc/net/route"))
        : path_(std::move(path)) {}
    QString DefaultGateway() const override;

private:
    QString path_;
};

}  // namespace nuv
