#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include "session/ClientSock.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

// This thread in a network namespace of its own with loopback up, for as long as the object
// lives; the process's other threads and later tests stay where they were.
class PrivateNetwork {
public:
    PrivateNetwork() {
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (original_ < 0 || ::unshare(CLONE_NEWNET) != 0) return;
        entered_ = true;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
        ready_ = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP;
        ready_ = ready_ && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        if (fd >= 0) ::close(fd);
    }
    ~PrivateNetwork() {
        if (entered_) ::setns(original_, CLONE_NEWNET);
        if (original_ >= 0) ::close(original_);
    }
    bool Ready() const { return ready_; }

    // From now on every packet is dropped without a word, as a router that lost the
    // connection table does (nftables in this namespace only).
    bool DropEverything() {
        QProcess nft;
        nft.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
        nft.write("table inet silence {\n chain in {\n"
                  "  type filter hook input priority 0; policy drop;\n }\n}\n");
        nft.closeWriteChannel();
        return nft.waitForFinished(10000) && nft.exitStatus() == QProcess::NormalExit &&
               nft.exitCode() == 0;
    }

private:
    int original_ = -1;
    bool entered_ = false;
    bool ready_ = false;
};

TEST(ClientSockKeepalive, AConnectionWhosePeerFellSilentEndsWithAnErrorWhileNothingIsSent) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace and nftables";
    if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
        GTEST_SKIP() << "nft is not installed";
    PrivateNetwork network;
    ASSERT_TRUE(network.Ready());

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<int> connects, receives, closes;
    ClientSock::Events events;
    events.onConnect = [&](ClientSock&, int error) { connects.append(error); };
    events.onReceive = [&](ClientSock&, int error) { receives.append(error); };
    events.onClose = [&](ClientSock&, int error) { closes.append(error); };
    // Short times, so that the test waits seconds; the program's are a few times longer.
    ClientSock sock(std::move(events), TcpKeepalive{.idleSeconds = 1,
                                                    .intervalSeconds = 1,
                                                    .probes = 2,
                                                    .userTimeoutMs = 3000});
    ASSERT_TRUE(sock.Create());
    sock.Connect(QStringLiteral("127.0.0.1"), server.serverPort());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !connects.isEmpty(); }));
    ASSERT_EQ(connects, QList<int>{0});
    ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    ASSERT_TRUE(network.DropEverything());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !closes.isEmpty() || !receives.isEmpty(); },
                                   20000))
        << "the silent peer went unnoticed";
    // A close is what makes the window connect again; a receive error would end the session.
    EXPECT_TRUE(receives.isEmpty()) << receives.first();
    EXPECT_EQ(closes.size(), 1);
    EXPECT_FALSE(sock.IsOpen());
}

}  // namespace
}  // namespace nuv::test
