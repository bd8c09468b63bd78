/*
 * Finds the interface that currently holds an IPv4 address and reads that interface's sent and
 * received byte totals from its statistics folder. Nothing is kept between calls, so an address
 * that moves to another interface is followed there.
 */
#include "tunneld/InterfaceCounters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <QFile>

namespace nuv::tunneld {

namespace {

// A file that cannot be opened or parsed as a number gives 0, which callers cannot tell from a
// counter that has not moved.
quint64 ReadCounter(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.read(32).trimmed().toULongLong();
}

}  // namespace

QString InterfaceOfAddress(const QString& address) {
    in_addr wanted{};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &wanted) != 1) return {};
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    QString name;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, so that test has to come
        // first.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != wanted.s_addr)
            continue;
        name = QString::fromLocal8Bit(i->ifa_name);
        break;
    }
    ::freeifaddrs(list);
    return name;
}

InterfaceCounters CountersOfAddress(const QString& address, const QString& netClassFolder) {
    const QString name = address.isEmpty() ? QString() : InterfaceOfAddress(address);
    // The name becomes one path component; a slash or a leading dot, as in "..", could lead out of
    // netClassFolder.
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.')) return {};
    const QString folder = netClassFolder + u'/' + name + QStringLiteral("/statistics/");
    return {ReadCounter(folder + QStringLiteral("tx_bytes")),
            ReadCounter(folder + QStringLiteral("rx_bytes"))};
}

}  // namespace nuv::tunneld
