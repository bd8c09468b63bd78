#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTcpSocket>
#include <QUrl>

#include "support/LoopbackHttp.h"
#include "support/OtherUser.h"
#include "support/SessionStandIn.h"
#include "webapi/OneTimePage.h"

namespace nuv {
namespace {

// Sends `request` as it stands and returns everything the page answers until it closes.
QByteArray RawExchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!test::ProcessEventsUntil(
            [&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return "not connected";
    socket.write(request);
    QByteArray answer;
    test::ProcessEventsUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    return answer + socket.readAll();
}

// Requests other than a GET of the page's own path get nothing of the page and leave it for
// the browser.
TEST(OneTimePage, OnlyAGetOfItsOwnPathIsAnswered) {
    OneTimePage page("<html>secret</html>");
    const QUrl url(page.Url());
    ASSERT_EQ(url.host(), "127.0.0.1");
    const quint16 port = static_cast<quint16>(url.port());
    const QByteArray path = url.path().toLatin1();

    const struct {
        const char* name;
        QByteArray request;
        QByteArray answerStart;
    } cases[] = {
        {"other method", "POST " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"query added", "GET " + path + "?a HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        {"path cut short", "GET " + path.chopped(1) + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        {"not HTTP", "GET " + path + "\r\n\r\n", "HTTP/1.1 404"},
        {"head never ends", "GET " + path + " HTTP/1.1\r\nX: " + QByteArray(9000, 'a'), ""},
    };
    for (const auto& c : cases) {
        const QByteArray answer = RawExchange(port, c.request);
        EXPECT_TRUE(answer.startsWith(c.answerStart)) << c.name << ": " << answer.toStdString();
        EXPECT_FALSE(answer.contains("secret")) << c.name;
    }
    EXPECT_FALSE(page.Served());

    const test::HttpAnswer first = test::HttpGet(page.Url());
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "<html>secret</html>");
    EXPECT_TRUE(page.Served());
    EXPECT_EQ(test::HttpGet(page.Url()).status, 0);
}

// Sends `request` from a program of `uid` (a child that becomes that user) and returns what
// the page answers until it closes; this thread's event loop runs meanwhile.
QByteArray ExchangeAsUser(uid_t uid, quint16 port, const QByteArray& request) {
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
        // Only async-signal-safe calls here: the parent has threads.
        ::close(answer[0]);
        if (!test::BecomeUser(uid)) ::_exit(2);
        sockaddr_in page{};
        page.sin_family = AF_INET;
        page.sin_port = htons(port);
        page.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&page), sizeof page) != 0) ::_exit(3);
        if (::write(fd, request.constData(), size_t(request.size())) != request.size()) ::_exit(4);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            if (::write(answer[1], buffer, size_t(n)) != n) ::_exit(5);
        ::_exit(0);
    }
    ::close(answer[1]);
    int status = -1;
    test::ProcessEventsUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000);
    QByteArray received;
    char buffer[4096];
    ssize_t n;
    ::fcntl(answer[0], F_SETFL, O_NONBLOCK);
    while ((n = ::read(answer[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
    ::close(answer[0]);
    if (status != 0) return "the other user's program failed: " + QByteArray::number(status);
    return received;
}

// The address travels on the browser's command line, which every user may read; another
// user's program that asks for it gets the 404, and the page stays for its owner.
TEST(OneTimePage, AnotherUsersRequestGetsNotFoundAndLeavesThePageToItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    OneTimePage page("<html>secret</html>");
    const QUrl url(page.Url());
    const QByteArray request =
        "GET " + url.path().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    const QByteArray answer =
        ExchangeAsUser(test::kOtherUser, static_cast<quint16>(url.port()), request);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 404 Not Found\r\n")) << answer.toStdString();
    EXPECT_FALSE(answer.contains("secret"));
    EXPECT_FALSE(page.Served());

    const test::HttpAnswer owners = test::HttpGet(page.Url());
    EXPECT_EQ(owners.status, 200);
    EXPECT_EQ(owners.body, "<html>secret</html>");
}

}  // namespace
}  // namespace nuv
