#include "platform/TcpConnectionReset.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <QFile>

#include "platform/Ipv4Text.h"
#include "platform/SockDiagSocket.h"

namespace nuv {
namespace {

// "0100007F:01BB" → address and port.
bool ParseEndpoint(const QByteArray& text, quint32& address, quint16& port) {
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 2 || parts[0].size() != 8 || parts[1].size() != 4) return false;
    bool okAddress = false;
    bool okPort = false;
    address = parts[0].toUInt(&okAddress, 16);
    port = parts[1].toUShort(&okPort, 16);
    return okAddress && okPort;
}

}  // namespace

QList<TcpConnectionEntry> ParseProcNetTcp(const QByteArray& table) {
    QList<TcpConnectionEntry> entries;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 4 || !fields[0].endsWith(':')) continue;
        TcpConnectionEntry entry;
        bool okState = false;
        entry.state = fields[3].toInt(&okState, 16);
        if (!okState || !ParseEndpoint(fields[1], entry.localAddress, entry.localPort) ||
            !ParseEndpoint(fields[2], entry.remoteAddress, entry.remotePort))
            continue;
        bool okUid = false;
        const uint uid = fields.value(7).toUInt(&okUid);
        if (okUid) entry.uid = uid;
        entries.append(entry);
    }
    return entries;
}

QList<quint32> SiteAddressList(const QString& text) {
    QList<quint32> addresses;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const quint32 address = Ipv4FromText(part.trimmed());
        if (address != kIpv4ParseFailure) addresses.append(address);
    }
    return addresses;
}

void SockDiagConnectionReset::ResetEstablished(const QList<quint32>& remoteAddresses,
                                               quint16 remotePort) {
    if (remoteAddresses.isEmpty()) return;
    QFile file(tablePath_);
    if (!file.open(QIODevice::ReadOnly)) return;
    // /proc files report no size; readAll reads until the end.
    for (const TcpConnectionEntry& c : ParseProcNetTcp(file.readAll())) {
        if (c.state == kTcpEstablished && c.remotePort == remotePort &&
            remoteAddresses.contains(c.remoteAddress))
            Destroy(c);
    }
}

bool SockDiagConnectionReset::Destroy(const TcpConnectionEntry& connection) {
    const SockDiagSocket netlink;
    SockDiagRequest message =
        TcpSockDiagRequest(SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK, 1u << TCP_ESTABLISHED);
    message.request.id.idiag_sport = htons(connection.localPort);
    message.request.id.idiag_dport = htons(connection.remotePort);
    message.request.id.idiag_src[0] = connection.localAddress;
    message.request.id.idiag_dst[0] = connection.remoteAddress;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return netlink.SendAcknowledged(message);
}

}  // namespace nuv
