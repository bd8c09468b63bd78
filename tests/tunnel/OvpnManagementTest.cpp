/*
 * Checks how credentials reach OpenVPN over its management socket. Values are first quoted, then
 * placed in a username and a password command, and the answerer sends that pair when the Auth
 * prompt arrives. The socket test plays OpenVPN's side with a local server in the same thread, so
 * both ends advance only while Qt events are being processed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/TextCodec.h"
#include "support/TestSupport.h"
#include "tunnel/OvpnManagement.h"

namespace nuv::test {
namespace {

// Quotes and backslashes gain a backslash, while CR, LF and NUL are dropped, so that one value
// always stays one line of the protocol.
TEST(QuoteManagementValue, EscapesWhatOpenVpnUnescapes) {
    const struct {
        QByteArray value;
        QByteArray quoted;
    } cases[] = {
        {"kim", "\"kim\""},
        {"", "\"\""},
        {"pa ss", "\"pa ss\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"\\\"", "\"\\\\\\\"\""},
        {"'single'", "\"'single'\""},
        // A line break would end the command and start another one.
        {"pw\nsignal SIGTERM", "\"pwsignal SIGTERM\""},
        {"pw\r\n", "\"pw\""},
        {QByteArray("a\0b", 3), "\"ab\""},
        {"\xb1\xe8", "\"\xb1\xe8\""},  // code page 949 bytes pass as they are
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteManagementValue(c.value), c.quoted) << c.value.data();
}

TEST(AuthReplies, UserNameThenPassword) {
    EXPECT_EQ(AuthReplies("kim", "p\"w"),
              "username \"Auth\" \"kim\"\npassword \"Auth\" \"p\\\"w\"\n");
}

template <typename Done>
bool WaitFor(Done done, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// OpenVPN's side of the management socket, created after the answerer started trying.
TEST(OvpnPasswordAnswerer, ConnectsWhenTheSocketAppearsAndAnswersTheAuthPrompt) {
    TempFolder folder;
    const QString path = folder.file("m");
    // The password is handed over already encoded: the two Korean syllables become the four bytes
    // ba f1 b9 d0 expected below.
    OvpnPasswordAnswerer answerer(path, "kim", WideToAnsi("비밀"));
    answerer.Start();
    QCoreApplication::processEvents();  // a few failed attempts

    QLocalServer server;
    ASSERT_TRUE(server.listen(path));
    ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
    QLocalSocket* openvpn = server.nextPendingConnection();
    // Only the last of these three lines asks for the Auth credentials; the banner and the private
    // key prompt must draw no reply.
    openvpn->write(
        ">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info\r\n"
        ">PASSWORD:Need 'Private Key' password\r\n"
        ">PASSWORD:Need 'Auth' username/password\r\n");
    QByteArray received;
    // The reply may arrive in pieces, so reads are collected until both commands have their line
    // break.
    ASSERT_TRUE(WaitFor([&] {
        received += openvpn->readAll();
        return received.count('\n') >= 2;
    }));
    EXPECT_EQ(received, "username \"Auth\" \"kim\"\npassword \"Auth\" \"\xba\xf1\xb9\xd0\"\n");
    // The count is per prompt answered, not per command sent: two lines went out, but the result
    // is 1.
    EXPECT_EQ(answerer.Answered(), 1);

    // A stopped answerer has forgotten the password and answers nothing more.
    answerer.Stop();
    openvpn->write(">PASSWORD:Need 'Auth' username/password\r\n");
    openvpn->flush();
    // Stop also closes the connection, which is seen here as the server's end leaving the
    // connected state.
    EXPECT_TRUE(WaitFor([&] { return openvpn->state() != QLocalSocket::ConnectedState; }));
    EXPECT_EQ(answerer.Answered(), 1);
}

}  // namespace
}  // namespace nuv::test
