/*
 * Runs ClientSock over real loopback connections and checks what its callbacks and ReceiveFrame
 * report for whole, malformed, cut-off and flooding input and for each way a connection can end.
 * The server end is a scripted SessionStandIn, a QTcpServer held by the test, or a plain listening
 * socket fed by a thread. The callbacks only append their error codes to lists; a test pumps the
 * event loop with ProcessEventsUntil until a list grows, then reads or inspects the socket.
 * Create, Connect and the wait for the connect notification have to come first, in that order,
 * before frames are exchanged.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/TcpConnectionReset.h"
#include "session/ClientSock.h"
#include "session/SessionCodec.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

// A ClientSock against the stand-in, recording its notifications.
class ClientSockTest : public ::testing::Test {
protected:
    // The steps are scripted for the connection keyed "1", the one made here. A second call
    // replaces both ends but keeps the recorded lists, so the caller must clear them first: an old
    // entry in connects would end the wait below before the new connection is up.
    void Open(const QJsonArray& serverSteps) {
        server = std::make_unique<SessionStandIn>(
            QJsonObject{{"connections", QJsonObject{{"1", serverSteps}}}});
        ASSERT_TRUE(server->ready());
        ClientSock::Events events;
        events.onConnect = [this](ClientSock&, int error) { connects.append(error); };
        events.onReceive = [this](ClientSock&, int error) { receives.append(error); };
        events.onClose = [this](ClientSock&, int error) { closes.append(error); };
        sock = std::make_unique<ClientSock>(std::move(events));
        ASSERT_TRUE(sock->Create());
        // False is the expected answer even for a connection that succeeds; the outcome arrives
        // later through onConnect.
        EXPECT_FALSE(sock->Connect(server->host(), server->tcpPort()));
        ASSERT_TRUE(ProcessEventsUntil([this] { return !connects.isEmpty(); }));
        ASSERT_EQ(connects, QList<int>{0});
    }

    // Waits for the next receive notification and reads what it announced.
    int ReadAfterNotice(SessionMessage& message) {
        // Compares with the notices already consumed instead of the current list size, so a notice
        // that came in before this call is served at once. Without a new notice the result is 0,
        // less than the 12 bytes of the smallest frame.
        const qsizetype seen = handled;
        if (!ProcessEventsUntil([&] { return receives.size() > seen; })) return 0;
        ++handled;
        return sock->ReceiveFrame(message);
    }

    // Declared before sock and so destroyed after it: the client goes away while its server still
    // exists.
    std::unique_ptr<SessionStandIn> server;
    std::unique_ptr<ClientSock> sock;
    QList<int> connects, receives, closes;
    // How many entries of receives ReadAfterNotice has used up. It must go back to 0 whenever
    // receives is cleared, or the next read would wait for notices that never come.
    qsizetype handled = 0;
};

// Two frames arriving together must still give two notices, one for each ReceiveFrame, with the
// second frame kept until its turn.
TEST_F(ClientSockTest, SendsWholeFramesAndHandsOutFramesInOrder) {
    // The largest list that fits the receiving record, then a notice in the same burst.
    Open({S::Expect("list"), S::Send({{"type", 10}, {"generate_fixed", 1807}}),
          S::Send({{"type", 16}, {"address", "1.2.3.4"}})});
    EXPECT_EQ(sock->SendAll(BuildListRequest()), 12);

    SessionMessage list, notice;
    // 1807 entries of 272 bytes and the 12-byte header make 491516 bytes. One more entry would
    // make 491788, above the accepted maximum of 491532.
    ASSERT_EQ(ReadAfterNotice(list), 12 + 1807 * 272);
    EXPECT_EQ(list.Type, 10u);
    EXPECT_EQ(list.Arg, 1807u);
    ASSERT_EQ(ReadAfterNotice(notice), 16);
    EXPECT_EQ(ParseAddress(notice), "1.2.3.4");
    EXPECT_TRUE(server->FailedChecks().isEmpty())
        << server->FailedChecks().join('\n').toStdString();
    EXPECT_EQ(receives, (QList<int>{0, 0}));
    EXPECT_TRUE(closes.isEmpty());
}

// The order of the stream has to survive: while a complete frame waits to be read, the close
// behind it is held back, since a user of the socket that saw the close first would lose the
// frame.
TEST_F(ClientSockTest, CloseAfterAFrameIsReportedOnceTheFrameWasRead) {
    Open({S::SendType(23), S::Close()});
    ASSERT_TRUE(server->WaitForCount("closed", 1, 1));
    ASSERT_TRUE(ProcessEventsUntil([this] { return !receives.isEmpty(); }));
    ProcessEventsUntil([] { return false; }, 100);  // the close has arrived by now
    EXPECT_TRUE(closes.isEmpty()) << "the close overtook the frame before it";

    SessionMessage m;
    ASSERT_EQ(sock->ReceiveFrame(m), 12);
    EXPECT_EQ(m.Type, 23u);
    // Reading the last frame is what releases the held close.
    ASSERT_TRUE(ProcessEventsUntil([this] { return !closes.isEmpty(); }));
    EXPECT_FALSE(sock->Connected);
}

// With no frame waiting there is nothing to hold the close back, and no receive notice may come in
// its place.
TEST_F(ClientSockTest, CloseBetweenFramesIsReportedAtOnce) {
    Open({S::Close()});
    ASSERT_TRUE(ProcessEventsUntil([this] { return !closes.isEmpty(); }));
    EXPECT_TRUE(receives.isEmpty());
}

// Each broken stream is announced by an ordinary receive notice, and the error shows only as the
// result of ReceiveFrame. The code tells a bad length (kTimedOutOrFailed) from a stream that ended
// in mid-frame (kPeerClosed).
TEST_F(ClientSockTest, MalformedArrivalsFailTheRead) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool closeAfter;
        int expected;
    };
    // The lengths are little-endian: 0b000000 is 11, one below the header size, and 0d800700 is
    // 491533, one above the maximum. In the last case 20000000 announces 32 bytes, but only 14
    // come before the close.
    const Case cases[] = {
        {"length below 12", FromHex("0b000000 07000000 000000"), false,
         ClientSock::kTimedOutOrFailed},
        {"length zero", FromHex("00000000"), false, ClientSock::kTimedOutOrFailed},
        {"length above the record", FromHex("0d800700 0a000000 00000000"), false,
         ClientSock::kTimedOutOrFailed},
        {"close inside the length word", FromHex("0c00"), true, ClientSock::kPeerClosed},
        {"close inside the body", FromHex("20000000 0a000000 01000000 0102"), true,
         ClientSock::kPeerClosed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Open waits on connects and ReadAfterNotice counts in receives, so leftovers of the
        // previous case would satisfy both waits too early.
        connects.clear();
        receives.clear();
        closes.clear();
        handled = 0;
        QJsonArray steps{S::Raw(c.bytes)};
        if (c.closeAfter) steps.append(S::Close());
        Open(steps);
        SessionMessage m;
        EXPECT_EQ(ReadAfterNotice(m), c.expected);
        // Neither the failed read nor this close of our own may add a close notification.
        sock->ShutDownAndClose();
        EXPECT_TRUE(closes.isEmpty());
    }
}

// The length word announces 16 bytes and only 13 are sent, so the frame stays one that has begun
// but cannot be completed.
TEST_F(ClientSockTest, FrameNotCompleteWhenItsBoundEndsFailsTheRead) {
    Open({S::Raw(FromHex("10000000 0c000000 01000000 01"))});
    ASSERT_TRUE(server->WaitForCount("sent", 1, 1));
    // The deadline starts once part of a frame has arrived, and a partial frame alone gives no
    // receive notice.
    ASSERT_TRUE(ProcessEventsUntil([this] { return sock->ReadDeadlineRunning(); }));
    EXPECT_TRUE(receives.isEmpty());

    // Calling the handler directly spares the test the real wait. The expiry then surfaces like
    // other read failures, as a notice followed by a failing ReceiveFrame.
    sock->OnReadDeadline();  // the ten seconds are up
    SessionMessage m;
    EXPECT_EQ(ReadAfterNotice(m), ClientSock::kTimedOutOrFailed);
}

TEST_F(ClientSockTest, OwnCloseShutsTheConnectionWithoutANotification) {
    Open({});
    sock->ShutDownAndClose();
    ASSERT_TRUE(server->WaitForCount("closed", 1, 1));
    // The condition is never true, so this pumps events for the full 50 ms and gives an unwanted
    // notification time to show up.
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(closes.isEmpty());
    EXPECT_EQ(sock->SendAll(BuildListRequest()), -1);
}

// A ClientSock connected to a QTcpServer of the test, which holds the server's end.
class ClientSockPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        ClientSock::Events events;
        events.onConnect = [this](ClientSock&, int error) { connects.append(error); };
        events.onReceive = [this](ClientSock&, int error) { receives.append(error); };
        events.onClose = [this](ClientSock&, int error) { closes.append(error); };
        sock = std::make_unique<ClientSock>(std::move(events));
        ASSERT_TRUE(sock->Create());
        sock->Connect("127.0.0.1", server.serverPort());
        // Both ends are awaited, because the client's connect can complete before the event loop
        // has let the server accept it.
        ASSERT_TRUE(ProcessEventsUntil(
            [this] { return !connects.isEmpty() && server.hasPendingConnections(); }));
        ASSERT_EQ(connects, QList<int>{0});
        peer = server.nextPendingConnection();
    }

    QTcpServer server;
    // A child of server, which deletes it; the tests must not.
    QTcpSocket* peer = nullptr;
    std::unique_ptr<ClientSock> sock;
    QList<int> connects, receives, closes;
};

// A connection that ends through a reset is a close, like the server's own close: the window
// reconnects while the tunnel is up.
TEST_F(ClientSockPeer, ResetByTheServerIsAClose) {
    const linger abortive{1, 0};  // close() then sends a reset instead of a FIN
    ASSERT_EQ(::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                           &abortive, sizeof abortive),
              0);
    // Closes the descriptor at once, which with the linger setting above makes the kernel send the
    // reset.
    peer->abort();
    ASSERT_TRUE(ProcessEventsUntil([this] { return !closes.isEmpty(); }));
    EXPECT_TRUE(receives.isEmpty()) << "a reset took the receive-error road";
    EXPECT_FALSE(sock->Connected);
}

// The kernel aborts the connection (as it does after a time-out or for an unreachable network):
// a close with an error code, not a receive error.
TEST_F(ClientSockPeer, ConnectionAbortedHereIsACloseWithAnError) {
    int destroyed = 0;
    // Both ends of the connection are in this machine's table. The one whose remote port is the
    // server's is the client's end, so the abort strikes the socket under test and not the peer.
    for (const TcpConnectionEntry& c : ParseProcNetTcp(ReadBytes("/proc/net/tcp")))
        if (c.state == kTcpEstablished && c.remotePort == server.serverPort())
            destroyed += SockDiagConnectionReset::Destroy(c) ? 1 : 0;
    if (destroyed == 0)
        GTEST_SKIP() << "cannot abort a connection here (needs CAP_NET_ADMIN and "
                        "CONFIG_INET_DIAG_DESTROY)";
    ASSERT_TRUE(ProcessEventsUntil([this] { return !closes.isEmpty() || !receives.isEmpty(); }));
    EXPECT_TRUE(receives.isEmpty()) << "an aborted connection took the receive-error road";
    ASSERT_EQ(closes.size(), 1);
    EXPECT_GT(closes[0], 0);
}

// A server that sends valid frames faster than the window takes them: the socket keeps a
// bounded amount and then fails the read, instead of gathering without end.
TEST(ClientSockFlood, AServerThatFloodsFailsTheRead) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // The port was left at 0 for the kernel to choose; this reads back the one to connect to.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    // 64 KiB frames of a type the client ignores, 64 MiB in all, each write bounded in time.
    constexpr qsizetype kFrame = 65536;
    constexpr qsizetype kTotal = 64 * 1024 * 1024;
    std::atomic<qsizetype> sent{0};
    std::atomic<bool> done{false};
    // Blocking accepts and writes need a thread of their own, as the test's thread has to keep
    // pumping events for the client.
    std::thread flood([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0) {
            const timeval bound{2, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
            QByteArray frame(kFrame, '\0');
            // A valid header: the length word counts the whole frame, then comes type 99; the
            // argument and the body stay zero.
            qToLittleEndian<quint32>(kFrame, frame.data());
            qToLittleEndian<quint32>(99, frame.data() + 4);
            const QDeadlineTimer deadline(20000);
            while (sent < kTotal && !deadline.hasExpired()) {
                const ssize_t n = ::send(connection, frame.constData(), frame.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += n;
            }
            ::close(connection);
        }
        // Set on every way out, also after a failed accept, so that the wait in the test's thread
        // ends early.
        done = true;
    });

    QList<int> connects, receives;
    ClientSock::Events events;
    events.onConnect = [&](ClientSock&, int error) { connects.append(error); };
    events.onReceive = [&](ClientSock&, int error) { receives.append(error); };
    ClientSock sock(std::move(events));
    ASSERT_TRUE(sock.Create());
    sock.Connect("127.0.0.1", ntohs(address.sin_port));
    // The window is busy elsewhere: it takes nothing while the server sends.
    ProcessEventsUntil([&] { return done.load(); }, 30000);
    // After the join the count in sent is final and the thread no longer uses the test's locals.
    flood.join();
    ::close(listener);

    ASSERT_EQ(connects, QList<int>{0});
    // Part of what was sent may rest in the kernel's buffers, so a total just above the bound
    // would not prove that the client reached it.
    EXPECT_GT(sent.load(), 4 * ClientSock::kMaxBufferedBytes) << "the flood did not get through";
    // Many frames, yet a single notice, since the first one was never answered by a read. That
    // read then returns the failure.
    EXPECT_EQ(receives, QList<int>{0});
    SessionMessage m;
    EXPECT_EQ(sock.ReceiveFrame(m), ClientSock::kTimedOutOrFailed);
}

TEST(ClientSockConnect, RefusedConnectReportsAnError) {
    QTcpServer unused;
    ASSERT_TRUE(unused.listen(QHostAddress::LocalHost));
    const quint16 port = unused.serverPort();
    unused.close();  // nobody listens there now

    QList<int> connects;
    ClientSock::Events events;
    events.onConnect = [&](ClientSock&, int error) { connects.append(error); };
    ClientSock sock(std::move(events));
    ASSERT_TRUE(sock.Create());
    sock.Connect("127.0.0.1", port);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !connects.isEmpty(); }));
    // A failed connect uses the same callback as a successful one; only the code, 0 or positive,
    // tells them apart.
    EXPECT_GT(connects[0], 0);
    EXPECT_FALSE(sock.Connected);
}

}  // namespace
}  // namespace nuv::test
