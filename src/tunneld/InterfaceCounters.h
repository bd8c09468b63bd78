#pragma once

#include <QString>
#include <QtGlobal>

namespace nuv::tunneld {

struct InterfaceCounters {
    quint64 bytesSent = 0;
    quint64 bytesReceived = 0;
};

// The kernel's byte counters of the interface that holds the IPv4 `address` (the tunnel's end,
// a tun device or a ppp link alike); zeros when no interface holds it or the counters cannot
// be read.
// The name of the interface that holds the IPv4 `address`, or empty.
QString InterfaceOfAddress(const QString& address);

InterfaceCounters CountersOfAddress(
    const QString& address, const QString& netClassFolder = QStringLiteral("/sys/class/net"));

}  // namespace nuv::tunneld
