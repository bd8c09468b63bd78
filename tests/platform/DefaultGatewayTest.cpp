#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <cstring>

#include "platform/DefaultGateway.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// An address as the kernel prints it in /proc/net/route: its network-order bytes read as one
// 32-bit number of this machine, in hexadecimal.
QByteArray K(const char* dotted) {
    const QStringList parts = QString::fromLatin1(dotted).split(u'.');
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(parts.value(i).toUInt());
    quint32 kernelNumber = 0;
    std::memcpy(&kernelNumber, bytes, sizeof bytes);
    return QByteArray::number(kernelNumber, 16).toUpper().rightJustified(8, '0');
}

// One line of the table: interface, destination, gateway, flags, mask.
QByteArray Route(const char* iface, const char* destination, const char* gateway, const char* flags,
                 const char* mask) {
    return QByteArray(iface) + '\t' + K(destination) + '\t' + K(gateway) + '\t' + flags +
           "\t0\t0\t100\t" + K(mask) + "\t0\t0\t0\n";
}

const QByteArray kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(DefaultGateway, TheLastUpDefaultRouteWithAGatewayWins) {
    const struct {
        const char* name;
        QByteArray table;
        const char* gateway;
    } cases[] = {
        {"empty input", "", ""},
        {"header only", kHeader, ""},
        {"one default route",
         kHeader + Route("eth0", "0.0.0.0", "192.168.0.1", "0003", "0.0.0.0") +
             Route("eth0", "192.168.0.0", "0.0.0.0", "0001", "255.255.255.0"),
         "192.168.0.1"},
        {"two default routes: the later one",
         kHeader + Route("eth0", "0.0.0.0", "192.168.0.1", "0003", "0.0.0.0") +
             Route("wlan0", "0.0.0.0", "10.1.2.254", "0003", "0.0.0.0"),
         "10.1.2.254"},
        {"a default route without the gateway flag",
         kHeader + Route("ppp0", "0.0.0.0", "10.0.0.1", "0001", "0.0.0.0"), ""},
        {"a default route that is not up",
         kHeader + Route("eth0", "0.0.0.0", "192.168.0.1", "0002", "0.0.0.0"), ""},
        {"a gateway route to a network",
         kHeader + Route("eth0", "10.20.0.0", "192.168.0.9", "0003", "255.255.0.0"), ""},
        {"half of the address space (a VPN's 0.0.0.0/1)",
         kHeader + Route("tun0", "0.0.0.0", "10.8.0.1", "0003", "128.0.0.0"), ""},
        {"a host route flag besides up and gateway",
         kHeader + Route("eth0", "0.0.0.0", "172.16.5.1", "0007", "0.0.0.0"), "172.16.5.1"},
        {"broken lines are skipped",
         kHeader + Route("eth0", "0.0.0.0", "192.168.0.1", "0003", "0.0.0.0") +
             "eth1\tZZZZZZZZ\t0101A8C0\t0003\t0\t0\t0\t00000000\n" + "short line\n" + "\n" +
             "eth2\t00000000\tnot-hex\t0003\t0\t0\t0\t00000000\n",
         "192.168.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultGatewayFromRouteTable(c.table), QString::fromLatin1(c.gateway)) << c.name;
}

TEST(DefaultGateway, ReadsTheTableFromItsFile) {
    TempFolder folder;
    WriteBytes(folder.file("route"),
               kHeader + Route("eth0", "0.0.0.0", "192.168.35.1", "0003", "0.0.0.0"));
    EXPECT_EQ(ProcNetRouteGateway(folder.file("route")).DefaultGateway(), "192.168.35.1");
    EXPECT_EQ(ProcNetRouteGateway(folder.file("missing")).DefaultGateway(), "");

    // The kernel's own file reports no size; it is still read to its end.
    QFile proc(QStringLiteral("/proc/net/route"));
    if (!proc.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no /proc/net/route here";
    EXPECT_EQ(ProcNetRouteGateway().DefaultGateway(), DefaultGatewayFromRouteTable(proc.readAll()));
}

}  // namespace
}  // namespace nuv::test
