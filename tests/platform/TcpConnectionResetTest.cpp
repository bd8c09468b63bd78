/*
 * Covers two parsers, one for the kernel's TCP table and one for a comma-separated address list,
 * and then a real reset of live connections. For the reset, a separate thread enters its own
 * network namespace, listens on three loopback endpoints, connects to each and resets what matches
 * the given addresses and port. ReceiveState then tells which connections survived. Entering the
 * namespace must come before the first socket, as a socket belongs to the namespace it was created
 * in.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Ipv4Text.h"
#include "platform/TcpConnectionReset.h"

namespace nuv {
namespace {

// Lines as the kernel writes them (a listener, two established connections, one closing).
const QByteArray kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:0277 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "19212 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0F02000A:B3C2 0A7100CB:01BB 01 00000000:00000000 02:000A7B2A 00000000  1000        0 "
    "48123 2 0000000000000000 20 4 30 10 -1\n"
    "   2: 0F02000A:D004 076433C6:20FB 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "48124 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0F02000A:D006 0A7100CB:01BB 06 00000000:00000000 03:00000F5A 00000000     0        0 "
    "0 3 0000000000000000\n"
    "garbage line\n"
    "   4: 0F02000A:XYZ0 0A7100CB:01BB 01\n";

TEST(TcpConnectionReset, ParsesTheKernelTable) {
    const QList<TcpConnectionEntry> entries = ParseProcNetTcp(kTable);
    // The header, the garbage line and the row whose port XYZ0 is not hex are dropped, which
    // leaves rows 0 to 3.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0], (TcpConnectionEntry{Ipv4FromText("127.0.0.1"), 631, 0, 0, 0x0A, 0}));
    EXPECT_EQ(entries[1],
              (TcpConnectionEntry{Ipv4FromText("10.0.2.15"), 0xB3C2, Ipv4FromText("203.0.113.10"),
                                  443, kTcpEstablished, 1000}));
    EXPECT_EQ(entries[2].remoteAddress, Ipv4FromText("198.51.100.7"));
    EXPECT_EQ(entries[2].remotePort, 8443);
    EXPECT_EQ(entries[3].state, 6);  // TIME_WAIT
    EXPECT_TRUE(ParseProcNetTcp("").isEmpty());
    EXPECT_TRUE(ParseProcNetTcp("header only\n").isEmpty());
}

TEST(TcpConnectionReset, SiteAddressGroups) {
    // Blanks around an entry are trimmed; the empty entry and the nonsense vanish instead of
    // turning into the parse failure value, and the order is kept.
    EXPECT_EQ(SiteAddressList(" 203.0.113.10 ,198.51.100.7,,nonsense, 1.2.3.4"),
              (QList<quint32>{Ipv4FromText("203.0.113.10"), Ipv4FromText("198.51.100.7"),
                              Ipv4FromText("1.2.3.4")}));
    EXPECT_TRUE(SiteAddressList("").isEmpty());
}

// Everything below runs on one thread that moved into a network namespace of its own, so the
// real sockets and the reset touch nothing outside the test.
class PrivateNetwork {
public:
    // An empty text when the namespace is ready, else why not.
    static std::string Enter() {
        // unshare moves just the calling thread, so the rest of the process keeps its network.
        if (::unshare(CLONE_NEWNET) != 0)
            return std::string("no network namespace: ") + std::strerror(errno);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        // A new namespace starts with its loopback down. The flags are read first so that the
        // write adds IFF_UP and keeps the others; the comma expression sets the bit before the
        // second ioctl sends it.
        const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                        (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
        if (fd >= 0) ::close(fd);
        return up ? std::string() : std::string("loopback not up: ") + std::strerror(errno);
    }
};

int Listen(const char* address, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connected pair: the client end and the server's accepted end.
std::pair<int, int> Connect(int listener, const char* address, quint16 port) {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    // On failure the client descriptor is still handed back, with -1 for the missing server end.
    if (::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return {client, -1};
    return {client, ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)};
}

// What a receive on the socket says now (or within `waitMs`): 0 for a live, quiet
// connection, else the error number.
int ReceiveState(int fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, waitMs);
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    // EAGAIN means nothing has arrived on an open connection. End of stream gives -1, which cannot
    // clash with an error number, and waiting data counts as live.
    if (n < 0) return errno == EAGAIN ? 0 : errno;
    return n == 0 ? -1 : 0;
}

TEST(TcpConnectionReset, ResetsOnlyEstablishedConnectionsToTheSitesAtPort443) {
    // GTEST_SKIP only returns from the function it stands in, so the thread leaves its reason here
    // and the test skips after the join.
    std::string skipped;
    int site = -1, siteServer = -1, otherPort = -1, otherAddress = -1;
    bool destroyedSite = false;
    std::thread([&] {
        skipped = PrivateNetwork::Enter();
        if (!skipped.empty()) return;
        const int https = Listen("127.0.0.1", 443);
        const int alt = Listen("127.0.0.1", 8443);
        const int elsewhere = Listen("127.0.0.2", 443);
        if (https < 0 || alt < 0 || elsewhere < 0) {
            skipped = "cannot listen on port 443 in the namespace";
            return;
        }
        std::tie(site, siteServer) = Connect(https, "127.0.0.1", 443);
        // Each of these two differs from the site in one thing, the port or the address, so a
        // filter that checked only one would reset one of them.
        otherPort = Connect(alt, "127.0.0.1", 8443).first;
        otherAddress = Connect(elsewhere, "127.0.0.2", 443).first;

        // /proc/net follows the process's first thread; this thread's namespace is here.
        SockDiagConnectionReset reset(QStringLiteral("/proc/thread-self/net/tcp"));
        reset.ResetEstablished({Ipv4FromText("127.0.0.1"), Ipv4FromText("192.0.2.1")}, 443);
        // A socket the kernel destroys on request reports ECONNABORTED at its own end. The result
        // is kept and checked after the join, with a message naming what the kernel needs.
        destroyedSite = ReceiveState(site, 0) == ECONNABORTED;
        // The server's end hears of it through the reset the kernel sent.
        const int serverState = ReceiveState(siteServer, 2000);
        EXPECT_TRUE(serverState == ECONNRESET || serverState == -1) << serverState;
        EXPECT_EQ(ReceiveState(otherPort, 0), 0) << "a connection to another port was reset";
        EXPECT_EQ(ReceiveState(otherAddress, 0), 0) << "a connection to another address was reset";
        for (int fd : {https, alt, elsewhere, site, siteServer, otherPort, otherAddress})
            ::close(fd);
    }).join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    EXPECT_TRUE(destroyedSite) << "the kernel did not destroy the connection (needs "
                                  "CAP_NET_ADMIN and CONFIG_INET_DIAG_DESTROY)";
}

}  // namespace
}  // namespace nuv
