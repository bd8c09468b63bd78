// The reset of site connections after a switch: only the caller's own connections to the
// deployment's site addresses at port 443 go; other accounts' and other places' stay. In a
// network namespace of the test's own, where the service runs too.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>

#include "tunneld/TunneldWorld.h"

using namespace nuv::test;

namespace {

// Gives the exit code, or -1 when the tool crashed, a value no real exit code can have. The tool's
// error output goes straight to the test's own.
int RunTool(const QStringList& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(command.first(), command.mid(1));
    p.waitForFinished(10000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

sockaddr_in Address(const char* ip, quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

int Listen(const char* ip, quint16 port) {
    // Non-blocking, so that the accept loop in the test ends once the queue is empty instead of
    // hanging.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = Address(ip, port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << ip << ":" << port;
    EXPECT_EQ(::listen(fd, 16), 0);
    return fd;
}

// A connection made by `account`: the kernel gives a socket the uid of whoever made it.
int ConnectAs(const PeerAccount& account, const char* ip, quint16 port) {
    int fd;
    {
        // The identity is needed only while the socket is made; connecting afterwards does not
        // change the uid it carries.
        TunneldWorld::WearIdentity wear(account);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    const sockaddr_in a = Address(ip, port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << ip;
    return fd;
}

// Looks without waiting. Nobody sends data here, so "would block" means the connection still
// stands, while an end of stream (0) or another error counts as reset.
bool WasReset(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// The test's thread works in the namespace while it exists; its sockets stay there.
class InNamespace {
public:
    explicit InNamespace(const QString& name) {
        // Opened before the switch: afterwards this path would name the new namespace, and there
        // would be no way back. It is the thread's own entry because setns moves only the calling
        // thread.
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target =
            ::open(("/var/run/netns/" + name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        entered_ = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) ::close(target);
    }
    ~InNamespace() {
        if (entered_) {
            EXPECT_EQ(::setns(home_, CLONE_NEWNET), 0);
        }
        ::close(home_);
    }
    bool Entered() const { return entered_; }

private:
    int home_;
    bool entered_ = false;
};

}  // namespace

TEST(TunneldSiteReset, OnlyTheCallersConnectionsToSiteAddressesAreReset) {
    QString why;
    if (!TunneldWorld::CanRun(&why)) GTEST_SKIP() << why.toStdString();
    if (RunTool({"ip", "netns", "help"}) < 0) GTEST_SKIP() << "no ip command";
    const QString ns = QStringLiteral("nuvtd-%1").arg(::getpid());
    ASSERT_EQ(RunTool({"ip", "netns", "add", ns}), 0);
    // Declared before the service's world, so it is destroyed after it, also when an ASSERT leaves
    // the test early.
    struct Cleanup {
        QString ns;
        ~Cleanup() { RunTool({"ip", "netns", "del", ns}); }
    } cleanup{ns};
    ASSERT_EQ(RunTool({"ip", "-n", ns, "link", "set", "lo", "up"}), 0);

    TunneldWorld world;
    world.WriteDeploy("[Deploy]\nSiteAddresses1=127.0.0.2, 10.1.1.1\nSiteAddresses2=127.0.0.3\n");
    ASSERT_TRUE(world.Start({"ip", "netns", "exec", ns}));

    const PeerAccount& a = TunneldWorld::kMemberA;
    const PeerAccount& b = TunneldWorld::kMemberB;
    struct Connection {
        const char* name;
        const PeerAccount& account;
        const char* ip;
        quint16 port;
        bool reset;
        int fd = -1;
    };
    // Each row that must survive differs from the first in one thing only: the account, the
    // address or the port.
    std::vector<Connection> connections = {
        {"the caller's, to a site address", a, "127.0.0.2", 443, true},
        {"the caller's, to the second group's site", a, "127.0.0.3", 443, true},
        {"another member's, to the same site", b, "127.0.0.2", 443, false},
        {"root's, to the same site", TunneldWorld::kRoot, "127.0.0.2", 443, false},
        {"the caller's, to another address", a, "127.0.0.4", 443, false},
        {"the caller's, to a site at another port", a, "127.0.0.2", 8443, false},
    };
    // Both stay open until the checks are done: closing a server end would end its connection, and
    // WasReset would take that for a reset.
    std::vector<int> listeners, accepted;
    {
        InNamespace inside(ns);
        ASSERT_TRUE(inside.Entered());
        for (const auto& [ip, port] : std::vector<std::pair<const char*, quint16>>{
                 {"127.0.0.2", 443}, {"127.0.0.3", 443}, {"127.0.0.4", 443}, {"127.0.0.2", 8443}})
            listeners.push_back(Listen(ip, port));
        for (Connection& c : connections) c.fd = ConnectAs(c.account, c.ip, c.port);
    }
    // Connected once the handshake is done; the server ends are taken only to keep them.
    for (const int l : listeners) {
        int fd;
        while ((fd = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) accepted.push_back(fd);
    }

    // The reset is asked for on the connection that brought the tunnel up; another member's would
    // get NotYourTunnel.
    ServicePeer owner = world.Connect(a);
    ASSERT_TRUE(owner.Send(RequestFrame(OpenVpnUp{"192.0.2.1", "", world.user, world.password})));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ASSERT_TRUE(owner.Send(RequestFrame(ResetSiteConnections{})));
    const Answer answer = owner.NextAnswer();
    EXPECT_EQ(answer.code, AnswerCode::Ok) << answer.text.toStdString();
    EXPECT_EQ(answer.text, "2 connections reset");

    for (const Connection& c : connections) {
        EXPECT_EQ(WasReset(c.fd), c.reset) << c.name;
        ::close(c.fd);
    }
    for (const int fd : listeners) ::close(fd);
    for (const int fd : accepted) ::close(fd);
    owner.Close();
    world.Stop();
}
