/*
 * Checks how the subscriber's router is found in the kernel's IPv4 route table, also while a
 * tunnel holds the default route. Small helpers write table lines in the kernel's format, and the
 * parser is run on them as plain bytes together with a rule that tells tunnel devices by name.
 * Further tests read a table from a file and compare the parser with the live table. The last one,
 * for root only, builds real links and routes in a network namespace, moves its thread there and
 * reads the table the kernel then shows.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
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

// One line of the table: interface, destination, gateway, flags, mask, metric.
QByteArray Route(const char* iface, const char* destination, const char* gateway, const char* flags,
                 const char* mask, int metric = 100) {
    // The order must match kHeader: the zeros after the flags are RefCnt and Use, and the last
    // three are MTU, Window and IRTT.
    return QByteArray(iface) + '\t' + K(destination) + '\t' + K(gateway) + '\t' + flags +
           "\t0\t0\t" + QByteArray::number(metric) + '\t' + K(mask) + "\t0\t0\t0\n";
}

// The devices of these tables: PPP, TUN and TAP devices carry tunnels.
bool NamedLikeATunnel(const QString& device) {
    // Passed to the parser in place of IsTunnelDevice, so the result for these tables depends on
    // names alone and not on the devices of the machine running the test.
    return device.startsWith(u"ppp") || device.startsWith(u"tun") || device.startsWith(u"tap");
}

const QByteArray kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Flags are bits: 1 is up, 2 is gateway and 4 is host, so 0003 is a usable gateway route and 0007
// is one to a single host. A default route needs up and gateway, a mask of zero and a device that
// is no tunnel. Where none is left, a host route through a gateway, such as the one to the
// tunnel's server, names the router. A gateway route to a wider network does not.
TEST(DefaultGateway, TheRouterIsAGatewayOfThePcsOwnNetworkNeverATunnels) {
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
        {"two default routes of one metric: the later one",
         kHeader + Route("eth0", "0.0.0.0", "192.168.0.1", "0003", "0.0.0.0") +
             Route("wlan0", "0.0.0.0", "10.1.2.254", "0003", "0.0.0.0"),
         "10.1.2.254"},
        {"two default routes: the lower metric",
         kHeader + Route("eth0", "0.0.0.0", "192.168.0.1", "0003", "0.0.0.0", 100) +
             Route("wlan0", "0.0.0.0", "10.1.2.254", "0003", "0.0.0.0", 600),
         "192.168.0.1"},
        {"a PPP default route beside the physical one",
         kHeader + Route("ppp0", "0.0.0.0", "0.0.0.0", "0001", "0.0.0.0", 0) +
             Route("eth0", "0.0.0.0", "192.168.0.1", "0003", "0.0.0.0", 100),
         "192.168.0.1"},
        {"a tunnel's default route through its own gateway never counts",
         kHeader + Route("tun0", "0.0.0.0", "10.8.0.1", "0003", "0.0.0.0", 0) +
             Route("eth0", "203.0.113.9", "192.168.0.1", "0007", "255.255.255.255"),
         "192.168.0.1"},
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
        {"a PPP tunnel holds the default route: the route to its server keeps the router",
         kHeader + Route("ppp0", "0.0.0.0", "0.0.0.0", "0001", "0.0.0.0") +
             Route("eth0", "203.0.113.9", "192.168.0.1", "0007", "255.255.255.255") +
             Route("eth0", "192.168.0.0", "0.0.0.0", "0001", "255.255.255.0"),
         "192.168.0.1"},
        {"broken lines are skipped",
         kHeader + Route("eth0", "0.0.0.0", "192.168.0.1", "0003", "0.0.0.0") +
             "eth1\tZZZZZZZZ\t0101A8C0\t0003\t0\t0\t0\t00000000\n" + "short line\n" + "\n" +
             "eth2\t00000000\tnot-hex\t0003\t0\t0\t0\t00000000\n",
         "192.168.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultGatewayFromRouteTable(c.table, NamedLikeATunnel),
                  QString::fromLatin1(c.gateway))
            << c.name;
}

TEST(DefaultGateway, ReadsTheTableFromItsFile) {
    TempFolder folder;
    WriteBytes(folder.file("route"),
               kHeader + Route("eth0", "0.0.0.0", "192.168.35.1", "0003", "0.0.0.0"));
    EXPECT_EQ(ProcNetRouteGateway(folder.file("route")).DefaultGateway(), "192.168.35.1");
    // A file that cannot be read gives an empty address, the same result as a table without a
    // router.
    EXPECT_EQ(ProcNetRouteGateway(folder.file("missing")).DefaultGateway(), "");

    // The kernel's own file reports no size; it is still read to its end.
    QFile proc(QStringLiteral("/proc/net/route"));
    if (!proc.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no /proc/net/route here";
    EXPECT_EQ(ProcNetRouteGateway().DefaultGateway(),
              DefaultGatewayFromRouteTable(proc.readAll(), IsTunnelDevice));
}

// Gives the tool's exit code, or -1 if it did not start, took over 10 s or crashed. A negative
// result thus differs from a tool that ran and reported an error.
int RunTool(const QStringList& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(10000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The calling thread in a network namespace of the test's own while the object lives.
class InNamespace {
public:
    explicit InNamespace(const QString& name) {
        // A network namespace belongs to a thread, so the way back is taken from thread-self and
        // held open until the destructor uses it.
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target =
            ::open(("/var/run/netns/" + name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        // The thread moves only if the way back is open too. Otherwise entered_ stays false and
        // the destructor has nothing to undo.
        entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        // The descriptor was needed only for setns: from here on the thread itself keeps the
        // namespace in use.
        if (target >= 0) ::close(target);
    }
    ~InNamespace() {
        if (entered_) {
            // A failed return is reported, because later tests on this thread would see the wrong
            // network.
            EXPECT_EQ(::setns(home_, CLONE_NEWNET), 0);
        }
        if (home_ >= 0) ::close(home_);
    }
    bool Entered() const { return entered_; }

private:
    int home_ = -1;
    bool entered_ = false;
};

// The kernel's own table while a tunnel holds the default route, the way pppd with
// "replacedefaultroute" leaves it: the physical link keeps only the route to the tunnel's
// server through the subscriber's router, and a TAP device's route through its own gateway
// does not count either.
//
//   [ eth0 192.168.77.2/24 ]--- router 192.168.77.1 (203.0.113.9/32 only)
//   [ ppp0 10.0.0.5 peer 10.0.0.1 ]  default, metric 0, no gateway   (a TUN device stands in)
//   [ tap0 10.9.0.2/24 ]             default via 10.9.0.1, metric 5
TEST(DefaultGateway, WhileATunnelHoldsTheDefaultRouteTheKernelsTableGivesThePhysicalRouter) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
    if (RunTool({"ip", "-V"}) < 0) GTEST_SKIP() << "no ip command";
    // The process id keeps test runs at the same time from using one namespace name.
    const QString ns = QStringLiteral("nuvgw-%1").arg(::getpid());
    ASSERT_EQ(RunTool({"ip", "netns", "add", ns}), 0);
    // Made right after the namespace, so that it is also deleted when a later ASSERT leaves the
    // test. It stands before the InNamespace object and is therefore destroyed after it, once the
    // thread is back home.
    struct Cleanup {
        QString ns;
        ~Cleanup() { RunTool({"ip", "netns", "del", ns}); }
    } cleanup{ns};
    // The order matters: the kernel takes a route through a gateway only if that gateway can be
    // reached, so each address and link comes before its routes. The physical default route is
    // added first and deleted last, as when a tunnel replaces it.
    const QList<QStringList> steps = {
        {"link", "add", "eth0", "type", "veth", "peer", "name", "lan0"},
        {"addr", "add", "192.168.77.2/24", "dev", "eth0"},
        {"link", "set", "eth0", "up"},
        {"route", "add", "default", "via", "192.168.77.1", "metric", "100"},
        {"tuntap", "add", "dev", "ppp0", "mode", "tun"},
        {"addr", "add", "10.0.0.5", "peer", "10.0.0.1", "dev", "ppp0"},
        {"link", "set", "ppp0", "up"},
        {"tuntap", "add", "dev", "tap0", "mode", "tap"},
        {"addr", "add", "10.9.0.2/24", "dev", "tap0"},
        {"link", "set", "tap0", "up"},
        {"route", "add", "203.0.113.9/32", "via", "192.168.77.1", "dev", "eth0"},
        {"route", "add", "default", "dev", "ppp0", "metric", "0"},
        {"route", "add", "default", "via", "10.9.0.1", "dev", "tap0", "metric", "5"},
        {"route", "del", "default", "via", "192.168.77.1"},
    };
    for (const QStringList& step : steps)
        ASSERT_EQ(RunTool(QStringList{"ip", "-n", ns} + step), 0) << step.join(u' ').toStdString();

    // The steps above work from outside through "ip -n", so the thread enters only when the table
    // is complete.
    InNamespace inside(ns);
    ASSERT_TRUE(inside.Entered());
    EXPECT_EQ(ProcNetRouteGateway().DefaultGateway(), "192.168.77.1");
}

}  // namespace
}  // namespace nuv::test
