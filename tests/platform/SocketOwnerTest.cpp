/*
 * Checks that the user id behind a TCP connection is found from its client end's addresses and
 * ports. The first test searches fixed rows in the /proc/net/tcp format; the other two open real
 * loopback connections, read their ends with EndsOf and compare the owner found with the user that
 * connected. The connection has to stay open until ExpectOwner returns, because a TIME_WAIT row no
 * longer names an owner.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Ipv4Text.h"
#include "platform/SocketOwner.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

namespace nuv {
namespace {

// The client's end 10.0.2.15:46018 of a connection to 203.0.113.10:443, as the kernel lists
// it while it is established, after it ended (TIME_WAIT, where it reports uid 0), and a
// listener on the client's port.
TcpConnectionEntry ClientEnds() {
    TcpConnectionEntry ends;
    ends.localAddress = Ipv4FromText("10.0.2.15");
    ends.localPort = 0xB3C2;
    ends.remoteAddress = Ipv4FromText("203.0.113.10");
    ends.remotePort = 443;
    return ends;
}
const QByteArray kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";
const QByteArray kEstablished =
    "   1: 0F02000A:B3C2 0A7100CB:01BB 01 00000000:00000000 02:000A7B2A 00000000  1000        0 "
    "48123 2 0000000000000000 20 4 30 10 -1\n";
const QByteArray kTimeWait =
    "   3: 0F02000A:B3C2 0A7100CB:01BB 06 00000000:00000000 03:00000F5A 00000000     0        0 "
    "0 3 0000000000000000\n";
const QByteArray kListener =
    "   0: 0F02000A:B3C2 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "19212 1 0000000000000000 100 0 0 10 0\n";
// The same two ends with the sides swapped and uid 33, so a search that ignored direction would
// return 33 instead of nothing.
const QByteArray kReversed =
    "   2: 0A7100CB:01BB 0F02000A:B3C2 01 00000000:00000000 00:00000000 00000000   33        0 "
    "48124 1 0000000000000000 20 4 30 10 -1\n";

TEST(SocketOwner, TheTableNamesTheOwnerOfALiveSocketWithTheseVeryEnds) {
    // The first case puts the listener and the TIME_WAIT row, both with uid 0, ahead of the
    // established one: stopping at the first row for the local port would answer 0, not 1000.
    const struct {
        const char* name;
        QByteArray rows;
        std::optional<uid_t> owner;
    } cases[] = {
        {"established", kListener + kTimeWait + kEstablished, 1000},
        {"only in TIME_WAIT", kTimeWait, std::nullopt},
        {"only a listener", kListener, std::nullopt},
        {"only the other end", kReversed, std::nullopt},
        {"a line without its owner", "   1: 0F02000A:B3C2 0A7100CB:01BB 01\n", std::nullopt},
        {"empty table", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TcpSocketOwnerInTable(kHeader + c.rows, ClientEnds()), c.owner) << c.name;
}

// The ends of `fd`'s socket.
TcpConnectionEntry EndsOf(int fd) {
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t size = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    // getsockname overwrote size with the length it filled in, so it is set again for the next
    // call.
    size = sizeof remote;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &size);
    TcpConnectionEntry ends;
    ends.localAddress = local.sin_addr.s_addr;
    ends.localPort = ntohs(local.sin_port);
    ends.remoteAddress = remote.sin_addr.s_addr;
    ends.remotePort = ntohs(remote.sin_port);
    return ends;
}

// The peer's end of an accepted connection.
TcpConnectionEntry Reversed(const TcpConnectionEntry& ends) {
    TcpConnectionEntry peer = ends;
    std::swap(peer.localAddress, peer.remoteAddress);
    std::swap(peer.localPort, peer.remotePort);
    return peer;
}

// Port 0 in the bind lets the kernel pick a free port; getsockname then writes the chosen one into
// address_, ready for a client's connect.
class LoopbackListener {
public:
    LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address_;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &size);
    }
    ~LoopbackListener() { ::close(fd_); }
    int Accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
    const sockaddr_in& address() const { return address_; }

private:
    int fd_;
    sockaddr_in address_{};
};

// The owner of this connection's client end, by the kernel's answer and by the table alone.
void ExpectOwner(const TcpConnectionEntry& clientEnds, uid_t owner) {
    EXPECT_EQ(TcpSocketOwner(clientEnds), owner);
    EXPECT_EQ(TcpSocketOwnerInTable(test::ReadBytes("/proc/net/tcp"), clientEnds), owner);
    // The kernel's answer alone: a table that cannot be read leaves only it.
    EXPECT_EQ(TcpSocketOwner(clientEnds, "/nonexistent/tcp"), owner);
}

TEST(SocketOwner, AConnectionOfThisProgramIsItsUsers) {
    const LoopbackListener listener;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&listener.address()),
                        sizeof(sockaddr_in)),
              0);
    // connect returns once the kernel has queued the connection in the backlog, so one thread can
    // connect first and accept afterwards.
    const int server = listener.Accept();
    ASSERT_GE(server, 0);
    ExpectOwner(EndsOf(client), ::geteuid());
    ::close(client);
    ::close(server);
}

TEST(SocketOwner, AConnectionOfAnotherUserIsThatUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    const LoopbackListener listener;
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Connects as the other user and keeps the connection until the pipe closes.
        ::close(hold[1]);
        // The switch comes before socket(), because a socket takes its owner from the user that
        // creates it.
        if (!test::BecomeUser(test::kOtherUser)) ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&listener.address()),
                      sizeof(sockaddr_in)) != 0)
            ::_exit(3);
        char byte;
        (void)::read(hold[0], &byte, 1);
        ::_exit(0);
    }
    ::close(hold[0]);
    const int server = listener.Accept();
    ASSERT_GE(server, 0);
    // This process holds only the accepted end, so its ends are swapped to describe the child's
    // socket.
    ExpectOwner(Reversed(EndsOf(server)), test::kOtherUser);
    ::close(hold[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Zero is a normal exit with code 0; the child's failure codes would show here as 512 for 2
    // and 768 for 3.
    EXPECT_EQ(status, 0);
    ::close(server);
}

}  // namespace
}  // namespace nuv
