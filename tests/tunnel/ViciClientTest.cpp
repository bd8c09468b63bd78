// strongSwan's VICI wire format as this client writes and reads it, and the client's conduct
// against a daemon that answers late, in pieces, out of turn or with nonsense: a clear failure,
// never a crash or a hang.
#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <deque>

#include "RasDialSupport.h"
#include "support/TestSupport.h"
#include "tunnel/ViciClient.h"

namespace nuv::test {
namespace {

// Puts a four-byte big-endian length before the packet. The length doesn't count itself: the
// one-byte packet 02 becomes 00 00 00 01 02.
QByteArray Segment(const QByteArray& packet) {
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(quint32(packet.size()), length.data());
    return length + packet;
}

// A command's answer: packet type 01, then the message, with no name in between.
QByteArray Response(const QByteArray& message) {
    return Segment(FromHex("01") + message);
}

TEST(ViciMessage, WritesSectionsValuesAndListsAsTheProtocolLaysThemOut) {
    ViciMessage m;
    // A name has a one-byte length and a value or list item a two-byte one. So k = v becomes 03,
    // 01 "k", 00 01 "v", and the empty list item is just 05 00 00. The expected hex is cut into
    // pieces in places, but the compiler joins them before it is decoded.
    m.Section("a").Value("k", "v").List("l", {"x", ""}).End();
    ASSERT_TRUE(m.IsValid());
    EXPECT_EQ(m.Bytes(), FromHex("010161"
                                 "03016b00017"
                                 "6"
                                 "04016c05000178050000"
                                 "06"
                                 "02"));
    // The length 0x1a is 26: one byte of packet type, one for the name's length, three for "cmd"
    // and 21 for the message.
    EXPECT_EQ(ViciRequestSegment("cmd", m),
              FromHex("0000001a") + FromHex("0003636d64") + m.Bytes());
}

TEST(ViciMessage, WhatDoesNotFitIsNeverValid) {
    // Both sizes are one past what the length fields can hold: 255 for a name's single byte, 65535
    // for a value's two.
    const QByteArray longName(256, 'n');
    const QByteArray longValue(65536, 'v');
    ViciMessage emptyName, nameTooLong, valueTooLong, endWithoutSection, openSection;
    emptyName.Value("", "v");
    nameTooLong.Value(longName, "v");
    valueTooLong.List("l", {longValue});
    // Sections have to balance in both directions: an End() with nothing open spoils the message
    // just as a section left open does.
    endWithoutSection.End();
    openSection.Section("s");
    for (const ViciMessage* m :
         {&emptyName, &nameTooLong, &valueTooLong, &endWithoutSection, &openSection})
        EXPECT_FALSE(m->IsValid());
}

TEST(ViciMessage, ReadsTheTopLevelAndRefusesEveryMalformedMessage) {
    const std::optional<ViciFields> fields =
        ParseViciMessage(FromHex("030773756363657373000379657301"  // success = yes
                                 "0773656374696f6e"
                                 "0301780001"
                                 "31"
                                 "02"  // section { x = 1 }
                                 "04046c697374"
                                 "05000161"
                                 "06"));  // list = [a]
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->values.value("success"), "yes");
    // x = 1 lies inside the section. Only the section's name is reported, and its contents don't
    // mix with the top-level values.
    EXPECT_FALSE(fields->values.contains("x"));
    EXPECT_EQ(fields->sections, QList<QByteArray>{"section"});
    EXPECT_EQ(fields->lists.value("list"), QList<QByteArray>{"a"});
    // No bytes at all is a valid message without fields, not a malformed one.
    EXPECT_TRUE(ParseViciMessage({}));

    // Opens kMaxDepth + 1 sections and closes just as many, so the nesting is balanced and only
    // its depth can be the reason for refusal.
    QByteArray tooDeep;
    for (int i = 0; i <= vici::kMaxDepth; ++i) tooDeep += FromHex("010173");
    for (int i = 0; i <= vici::kMaxDepth; ++i) tooDeep += FromHex("02");
    const std::pair<const char*, QByteArray> malformed[] = {
        {"value longer than the message", FromHex("03016b000976")},
        {"name longer than the message", FromHex("03096b")},
        {"empty name", FromHex("0300000176")},
        {"unknown element", FromHex("09")},
        {"section end without start", FromHex("02")},
        {"section never ended", FromHex("010173")},
        {"list never ended", FromHex("04016c")},
        {"value inside a list", FromHex("04016c0301780000")},
        {"item outside a list", FromHex("05000178")},
        {"list end outside a list", FromHex("06")},
        {"sections too deep", tooDeep},
    };
    for (const auto& [what, bytes] : malformed) EXPECT_FALSE(ParseViciMessage(bytes)) << what;
}

// A daemon of the test's own: for every request that arrives whole it sends the next scripted
// reply (bytes; empty: keep silent; "close": hang up).
class ScriptedDaemon : public ::testing::Test {
protected:
    // `client` was given the same path when the members were initialised, before this body starts
    // to listen. The socket is the context of its own readyRead handler, so the handler goes away
    // with it.
    ScriptedDaemon() {
        server.listen(folder.file("charon.vici"));
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            QLocalSocket* s = server.nextPendingConnection();
            QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] { Serve(s); });
        });
    }
    // A read may bring part of a request or several at once, so bytes collect in `input` and the
    // loop takes out each request that is complete.
    void Serve(QLocalSocket* s) {
        input += s->readAll();
        while (input.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(input.constData());
            // The length field stays in `input` here, so the next read starts again from the same
            // request's beginning.
            if (input.size() < 4 + qsizetype(length)) return;
            const QByteArray packet = input.mid(4, length);
            input.remove(0, 4 + length);
            // A request packet is type, name length, name, message. In 00 03 "cmd" the byte at
            // index 1 gives 3, and the name is the three bytes from index 2.
            commands << packet.mid(2, quint8(packet[1]));
            // Once the script has run out, further requests are met with silence, just like an
            // empty reply.
            const QByteArray reply = replies.empty() ? QByteArray() : replies.front();
            if (!replies.empty()) replies.pop_front();
            if (reply == "close") return s->disconnectFromServer();
            s->write(reply);
            // The exchange empties `later` as the timer is set, so the second piece is sent once.
            // The 100 ms keep it apart from the first write, and the timer is dropped if the
            // socket is gone by then.
            if (!later.isEmpty())
                QTimer::singleShot(100, s,
                                   [s, rest = std::exchange(later, {})] { s->write(rest); });
        }
    }
    // Sends a small valid message and runs the event loop until the callback has filled `got`.
    // Client and daemon share this thread, so neither would make progress without that loop.
    ViciAnswer CallAndWait(const QByteArray& command, int timeoutMs = 5000) {
        ViciMessage m;
        m.Value("k", "v");
        std::optional<ViciAnswer> got;
        client.Call(command, m, timeoutMs, [&](const ViciAnswer& a) { got = a; });
        EXPECT_TRUE(WaitFor([&] { return got.has_value(); }));
        return got.value_or(ViciAnswer{});
    }

    // Has to come before `client`, whose path is made from it. Members are destroyed in reverse
    // order, so the client goes before the server and the folder.
    TempFolder folder;
    QLocalServer server;
    QByteArray input;
    QList<QByteArray> commands;
    std::deque<QByteArray> replies;
    QByteArray later;  // sent a little after the next reply, as a second piece
    ViciClient client{folder.file("charon.vici")};
};

TEST_F(ScriptedDaemon, AnswersArriveInOrderEvenInPiecesAndAfterEvents) {
    const QByteArray yes = Response(FromHex("0307737563636573730003796573"));
    // The message is success = no and errmsg = "bad!". The hex of the name "errmsg" is split over
    // two pieces, and its length byte 06 covers both.
    const QByteArray no = Response(FromHex("0307737563636573730002") + "no" +
                                   FromHex("0306657272") + FromHex("6d73670004") + "bad!");
    // An event nobody asked for, then the first answer in two pieces.
    replies = {Segment(FromHex("07") + FromHex("036c6f67")) + yes.left(5), no};
    // The first piece ends after five bytes: the complete length and the packet type, but none of
    // the message. The client has to keep these and wait for the rest.
    later = yes.mid(5);
    std::vector<ViciAnswer> answers;
    ViciMessage m;
    // Both calls are made before any answer can arrive, so the second waits its turn while the
    // first answer is still incomplete.
    for (const char* command : {"load-shared", "load-conn"})
        client.Call(command, m, 5000, [&](const ViciAnswer& a) { answers.push_back(a); });
    ASSERT_TRUE(WaitFor([&] { return answers.size() == 2; }));
    EXPECT_EQ(commands, (QList<QByteArray>{"load-shared", "load-conn"}));
    EXPECT_TRUE(answers[0].Succeeded());
    EXPECT_FALSE(answers[1].Succeeded());
    // The text for the user joins the command's name with the errmsg field of the daemon's answer.
    EXPECT_EQ(answers[1].Why("load-conn"), "load-conn failed: bad!");
}

TEST_F(ScriptedDaemon, EveryBrokenAnswerIsAClearFailure) {
    const struct {
        const char* what;
        QByteArray reply;
        ViciAnswer::Kind kind;
        const char* problem;
    } cases[] = {
        {"unknown command", Segment(FromHex("02")), ViciAnswer::Kind::UnknownCommand, ""},
        {"oversized", FromHex("00100000") + QByteArray(64, 'x'), ViciAnswer::Kind::Failed,
         "is not an answer"},
        {"malformed message", Response(FromHex("0301")), ViciAnswer::Kind::Failed, "malformed"},
        {"wrong packet type", Segment(FromHex("00036162")), ViciAnswer::Kind::Failed,
         "unexpected packet"},
        {"hang-up", "close", ViciAnswer::Kind::Failed, "closed"},
        {"silence", QByteArray(), ViciAnswer::Kind::Failed, "no answer within 300 ms"},
    };
    // All cases go through the same client one after another, so each one also shows that the
    // client recovered from the failure before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops whatever a previous round left behind, so that this round's request is read from
        // its first byte.
        input.clear();
        replies = {c.reply};
        // The short limit matters for the silent case, which ends only when it runs out; its
        // expected text names the same 300 ms. The oversized case announces 0x00100000 bytes, or
        // 1048576, and sends 64, and has to be refused for what it announces instead of waiting
        // for the rest.
        const ViciAnswer answer = CallAndWait("initiate", 300);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_TRUE(answer.problem.contains(QLatin1String(c.problem)))
            << answer.problem.toStdString();
        EXPECT_FALSE(answer.Succeeded());
    }
    // The client opens a new connection for the next command after a broken one.
    replies = {Response(FromHex("0307737563636573730003796573"))};
    EXPECT_TRUE(CallAndWait("terminate").Succeeded());
}

TEST_F(ScriptedDaemon, NoDaemonAndUnsendableRequestsFailWithoutEverBlocking) {
    // Nothing listens on this path, so the connection itself fails.
    ViciClient nowhere(folder.file("missing.vici"));
    std::optional<ViciAnswer> got;
    ViciMessage m;
    nowhere.Call("load-conn", m, 1000, [&](const ViciAnswer& a) { got = a; });
    // Checked before the event loop runs again. Callers can rely on Call() returning before their
    // callback is invoked, even when the failure is immediate.
    EXPECT_FALSE(got) << "never from inside Call";
    ASSERT_TRUE(WaitFor([&] { return got.has_value(); }));
    EXPECT_TRUE(got->problem.contains("no IKE daemon answers")) << got->problem.toStdString();

    // The section is never ended, so the message isn't valid and must be refused on the client's
    // side.
    ViciMessage unbalanced;
    unbalanced.Section("s");
    got.reset();
    client.Call("load-conn", unbalanced, 1000, [&](const ViciAnswer& a) { got = a; });
    ASSERT_TRUE(WaitFor([&] { return got.has_value(); }));
    EXPECT_EQ(got->kind, ViciAnswer::Kind::Failed);
    // The daemon was listening all the while, so an empty list means that the invalid request was
    // never sent.
    EXPECT_TRUE(commands.isEmpty());
}

// At a call's end there may be no event loop left: the queue runs to its end by itself.
TEST_F(ScriptedDaemon, WaitForIdleRunsTheQueueWithoutAnEventLoop) {
    // The test's daemon needs the event loop, so it runs in a thread of its own here.
    server.close();
    QThread thread;
    // Has no parent, because moveToThread() refuses an object that has one. It is therefore
    // deleted by hand at the end.
    auto* daemon = new QLocalServer;
    daemon->moveToThread(&thread);
    thread.start();
    const QString path = folder.file("threaded.vici");
    // Runs the lambda in the daemon's thread and waits for it, so the server is listening before
    // the client below is created. Its sockets then belong to that thread and are served by that
    // thread's event loop.
    QMetaObject::invokeMethod(
        daemon,
        [daemon, path] {
            daemon->listen(path);
            QObject::connect(daemon, &QLocalServer::newConnection, daemon, [daemon] {
                QLocalSocket* s = daemon->nextPendingConnection();
                QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                    // The request's content doesn't matter here: whatever arrives is read away and
                    // answered with success = yes.
                    s->readAll();
                    s->write(Response(FromHex("0307737563636573730003796573")));
                });
            });
        },
        Qt::BlockingQueuedConnection);
    ViciClient blocking(path);
    int succeeded = 0;
    ViciMessage m;
    for (const char* command : {"terminate", "unload-conn", "unload-shared"})
        blocking.Call(command, m, 5000, [&](const ViciAnswer& a) { succeeded += a.Succeeded(); });
    // From here on this thread runs no event loop of its own, so WaitForIdle() has to do the
    // sending, the reading and the three callbacks itself before it returns.
    EXPECT_TRUE(blocking.WaitForIdle(10000));
    EXPECT_EQ(succeeded, 3);
    // The server and its sockets must be deleted in the thread they live in, and while its event
    // loop still runs to take the call. That is why this comes before quit().
    QMetaObject::invokeMethod(
        daemon, [daemon] { delete daemon; }, Qt::BlockingQueuedConnection);
    thread.quit();
    // A QThread must not be destroyed while it is still running, and quit() only asks the loop to
    // end.
    thread.wait();
}

}  // namespace
}  // namespace nuv::test
