#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QUrl>

#include "support/LoopbackHttp.h"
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

}  // namespace
}  // namespace nuv
