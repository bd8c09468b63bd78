#include "platform/DefaultGateway.h"

#include <QFile>
#include <QList>

#include "platform/Ipv4Text.h"

namespace nuv {
namespace {

constexpr unsigned kRouteUp = 0x1;       // RTF_UP
constexpr unsigned kRouteGateway = 0x2;  // RTF_GATEWAY
// The table of a busy router holds a few thousand lines; anything beyond this is not read.
constexpr qint64 kMaxTableBytes = 4 * 1024 * 1024;

bool ParseHex(const QByteArray& field, quint32& value) {
    bool ok = false;
    value = field.toUInt(&ok, 16);
    return ok;
}

}  // namespace

QString DefaultGatewayFromRouteTable(const QByteArray& table) {
    QString found;
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8) continue;
        quint32 destination = 0, gateway = 0, flags = 0, mask = 0;
        if (!ParseHex(fields[1], destination) || !ParseHex(fields[2], gateway) ||
            !ParseHex(fields[3], flags) || !ParseHex(fields[7], mask))
            continue;
        const bool viaGateway = (flags & kRouteUp) && (flags & kRouteGateway);
        if (destination == 0 && mask == 0 && viaGateway && gateway != 0)
            // The kernel prints the address as the 32-bit number its network-order bytes make
            // in this machine's byte order, so that number is the address in network order.
            found = Ipv4ToText(gateway);
    }
    return found;
}

QString ProcNetRouteGateway::DefaultGateway() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Files of /proc report no size; read until their end.
    return DefaultGatewayFromRouteTable(file.read(kMaxTableBytes));
}

}  // namespace nuv
