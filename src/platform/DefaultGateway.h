#pragma once

#include <QByteArray>
#include <QString>

namespace nuv {

// The router of this PC: the gateway of the IPv4 default route.
class GatewayReader {
public:
    virtual ~GatewayReader() = default;
    // Dotted IPv4 text; empty when no default route has a gateway.
    virtual QString DefaultGateway() const = 0;
};

// The kernel's routing table as /proc/net/route lists it (a header line, then one route a
// line, fields separated by blanks, addresses as the kernel's 32-bit numbers in hexadecimal).
// A default route is one with destination and mask 0 whose flags say it is up and goes through
// a gateway. When several routes qualify the one listed last wins; lines that do not parse
// are skipped.
QString DefaultGatewayFromRouteTable(const QByteArray& table);

class ProcNetRouteGateway final : public GatewayReader {
public:
    explicit ProcNetRouteGateway(QString path = QStringLiteral("/proc/net/route"))
        : path_(std::move(path)) {}
    QString DefaultGateway() const override;

private:
    QString path_;
};

}  // namespace nuv
