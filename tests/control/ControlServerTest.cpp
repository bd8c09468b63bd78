// The command line against the real activation socket and control server, with the client's
// side played by a fake target and a real event feed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>

#include "control/ControlCli.h"
#include "control/ControlServer.h"
#include "platform/InstanceActivation.h"
#include "support/SessionStandIn.h"
#include "support/TestSupport.h"

namespace nuv::control {
namespace {

// Stands for the client behind the control commands. It returns whatever a test has put in its
// public fields and counts the calls that would change something, so a test can prove that a
// refused command never got this far.
class FakeClient final : public ControlTarget {
public:
    StatusSnapshot Status() const override { return status; }
    QList<ListRow> Rows() const override { return rows; }
    // Leaves askedAddress alone, so that field holds the address of the last SwitchTo call, not of
    // the last switch.
    SwitchStart SwitchToNext() override {
        ++switchRequests;
        return nextSwitch;
    }
    SwitchStart SwitchTo(const QString& address) override {
        ++switchRequests;
        askedAddress = address;
        return nextSwitch;
    }
    void Logout() override { ++logouts; }
    void Show() override { ++shows; }

    // Logged in and connected by default, so a test that needs nobody logged in has to clear it.
    // The last value is in seconds since 1970 and comes out as 2025-12-18T05:40:00Z in the status
    // test.
    StatusSnapshot status{true, 1, TunnelState::Connected, "203.0.113.10", {}, 1766036400};
    QList<ListRow> rows;
    // Holds either an address, for a switch that was started, or a text, for one that was refused.
    // Tests fill one and leave the other empty.
    SwitchStart nextSwitch;
    QString askedAddress;
    int switchRequests = 0;
    int logouts = 0;
    int shows = 0;
};

struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Takes over the stream: it is closed here and must not be used afterwards.
QByteArray ReadAll(std::FILE* stream) {
    QByteArray bytes;
    std::rewind(stream);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, qsizetype(n));
    std::fclose(stream);
    return bytes;
}

// Puts the real socket, server and commands in front of the fake client, all on the test's thread.
// The order of the members matters. Each is built from those above it: path from home, commands
// from client and feed, server from commands. Destruction runs the other way, so activation goes
// first, while the server and client its handlers use still exist.
class ControlServerTest : public ::testing::Test {
protected:
    // Listen takes two handlers: one without arguments, counted here as a request to show the
    // window, and one that passes a peer and its request line to the server.
    void SetUp() override {
        ASSERT_TRUE(activation.Listen(
            [&] { ++client.shows; },
            [this](QLocalSocket* peer, const QByteArray& line) { server.Serve(peer, line); }));
    }

    // The command line on its own thread, as it would be in its own process; `during` runs
    // on this thread once, when `ready` holds, while the command waits.
    CliRun Command(const QStringList& arguments, const std::function<bool()>& ready = {},
                   const std::function<void()>& during = {}) {
        // RunCommandLine blocks until it has its answer, and that answer is produced by events on
        // this thread. Called directly here, the two would wait for each other. Capturing by
        // reference is fine because get() below returns only after the thread has finished with
        // the locals.
        auto running = std::async(std::launch::async, [&] {
            std::FILE* out = std::tmpfile();
            std::FILE* err = std::tmpfile();
            CliRun run;
            run.exitCode = RunCommandLine("nuvclient", path, arguments, out, err);
            run.out = ReadAll(out);
            run.err = ReadAll(err);
            return run;
        });
        // Without a `during` there is nothing to run, and `ready` is then empty as well. Starting
        // as done keeps the loop from calling it.
        bool done = !during;
        const QDeadlineTimer deadline(20000);
        while (running.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
               !deadline.hasExpired()) {
            // Lets the server accept the connection, read the request and write its answer between
            // two short waits for the command.
            QCoreApplication::processEvents();
            // Asked after the events were processed, because they are what makes the condition
            // true. `during` runs once even if the condition still holds in later rounds.
            if (!done && ready()) {
                during();
                done = true;
            }
        }
        return running.get();
    }

    static QJsonObject Json(const QByteArray& out) { return QJsonDocument::fromJson(out).object(); }

    nuv::test::TempFolder home;
    const QString path = home.file("NuvClient.sock");
    FakeClient client;
    ClientEventFeed feed;
    ControlCommands commands{client, feed};
    ControlServer server{commands};
    InstanceActivationServer activation{path};
};

TEST_F(ControlServerTest, StatusAndListCarryTheDocumentedFields) {
    client.rows = {{"203.0.113.10", "사용", true, false, "30일", {}, "PC1"},
                   {"203.0.113.11", "대기", false, true, "1일", {}, {}}};
    const CliRun status = Command({"status", "--json"});
    EXPECT_EQ(status.exitCode, kDone) << status.err.toStdString();
    const QJsonObject shown = Json(status.out);
    // Compares the whole object, so a field that is added, renamed or dropped fails here, not only
    // one with a wrong value.
    EXPECT_EQ(shown, (QJsonObject{{"version", 1},
                                  {"loggedIn", true},
                                  {"product", "fixed"},
                                  {"serviceType", 1},
                                  {"tunnel", "connected"},
                                  {"currentAddress", "203.0.113.10"},
                                  {"outsideAddress", ""},
                                  {"connectedSince", "2025-12-18T05:40:00Z"}}))
        << status.out.toStdString();

    const CliRun list = Command({"list", "--json"});
    EXPECT_EQ(list.exitCode, kDone);
    const QJsonArray rows = Json(list.out)["rows"].toArray();
    ASSERT_EQ(rows.size(), 2) << list.out.toStdString();
    // The second row is the one with empty values: useTime and pc must still be present as empty
    // texts.
    EXPECT_EQ(rows[1].toObject(), (QJsonObject{{"address", "203.0.113.11"},
                                               {"state", "대기"},
                                               {"checked", false},
                                               {"reported", true},
                                               {"days", "1일"},
                                               {"useTime", ""},
                                               {"pc", ""}}));
    const CliRun text = Command({"list"});
    // Columns are separated by tabs, and an unchecked row shows "-". The second row ends in a tab
    // because its PC is empty: the column stays, so a script can count on the number of fields.
    EXPECT_EQ(text.out, "203.0.113.10\t사용\tchecked\t30일\tPC1\n203.0.113.11\t대기\t-\t1일\t\n");
}

TEST_F(ControlServerTest, WithNobodyLoggedInOnlyStatusShowAndEventsAnswer) {
    // A default status means nobody is logged in.
    client.status = {};
    const CliRun status = Command({"status"});
    EXPECT_EQ(status.exitCode, kDone);
    EXPECT_TRUE(status.out.contains("logged in: no\n")) << status.out.toStdString();
    for (const QStringList& arguments : {QStringList{"list"}, {"switch"}, {"logout"}}) {
        const CliRun refused = Command(arguments);
        EXPECT_EQ(refused.exitCode, kNoClient) << arguments.join(' ').toStdString();
        EXPECT_EQ(refused.err, "로그인되어 있지 않습니다.\n");
    }
    // Both counters only go up, so a sum of 0 proves that neither a switch nor a logout reached
    // the client.
    EXPECT_EQ(client.switchRequests + client.logouts, 0);
    EXPECT_EQ(Command({"show"}).exitCode, kDone);
    EXPECT_EQ(client.shows, 1);
}

TEST_F(ControlServerTest, ARefusalComesBackAsTheWindowsTextWithoutABox) {
    client.nextSwitch = {{}, QStringLiteral("사용중인 IP 입니다.")};
    const CliRun text = Command({"switch", "203.0.113.10"});
    EXPECT_EQ(text.exitCode, kRefused);
    EXPECT_EQ(text.err, "사용중인 IP 입니다.\n");
    // Read before the next command. That one names no address and goes through SwitchToNext, which
    // would not change the field.
    EXPECT_EQ(client.askedAddress, "203.0.113.10");
    const CliRun json = Command({"switch", "--json"});
    EXPECT_EQ(json.exitCode, kRefused);
    // The refusal is the same text as above, but wrapped in an object on the standard output.
    EXPECT_EQ(Json(json.out), (QJsonObject{{"version", 1}, {"error", "사용중인 IP 입니다."}}));
}

TEST_F(ControlServerTest, ASwitchThatWaitsEndsWithTheServersResult) {
    client.nextSwitch = {"203.0.113.11", {}};
    // A waiting switch listens to the feed for its result. Publishing before it is registered
    // would give the result to nobody, and the command would go on waiting.
    const auto waiting = [this] { return feed.ListenerCount() == 1; };
    const CliRun done = Command({"switch", "--wait", "--json"}, waiting, [this] {
        feed.Publish({ClientEventKind::IpFreed, "203.0.113.9", {}, 1});  // not the result yet
        feed.Publish({ClientEventKind::Switched, "203.0.113.11", {}, 2});
    });
    EXPECT_EQ(done.exitCode, kDone) << done.err.toStdString();
    EXPECT_EQ(Json(done.out),
              (QJsonObject{{"version", 1}, {"address", "203.0.113.11"}, {"done", true}}));

    const CliRun failed = Command({"switch", "--wait"}, waiting, [this] {
        feed.Publish({ClientEventKind::SwitchFailed, {}, "아이피 적용에 실패하였습니다.", 3});
    });
    // The switch was started, since nextSwitch still holds an address, and failed later. It ends
    // with the same exit code as one refused at once, and the event's text is what gets printed.
    EXPECT_EQ(failed.exitCode, kRefused);
    EXPECT_EQ(failed.err, "아이피 적용에 실패하였습니다.\n");

    // Without --wait the answer names the address asked for.
    const CliRun asked = Command({"switch"});
    EXPECT_EQ(asked.exitCode, kDone);
    EXPECT_EQ(asked.out, "requested 203.0.113.11\n");
    // Both waiting switches have removed their listeners, and the one without --wait has left
    // none.
    EXPECT_EQ(feed.ListenerCount(), 0);
}

TEST_F(ControlServerTest, EventsFlowUntilTheCallerLeavesAndItsListenerGoesWithIt) {
    // A bare socket instead of Command, because the stream of events has no end of its own and
    // this test decides when to leave.
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(RequestLine({Verb::Events, {}, false}));
    // Nothing may be published before the listener is there, or the count of lines below would
    // come out short.
    ASSERT_TRUE(nuv::test::ProcessEventsUntil([&] { return feed.ListenerCount() == 1; }));
    feed.Publish({ClientEventKind::TunnelLost, {}, {}, 0});
    feed.Publish({ClientEventKind::PcAttached, "203.0.113.10", "PC2", 0});
    QByteArray lines;
    ASSERT_TRUE(nuv::test::ProcessEventsUntil([&] {
        socket.waitForReadyRead(10);
        lines += socket.readAll();
        // One "listening" line that opens the stream, then the two published events: 1 + 2 = 3.
        return lines.count('\n') == 3;
    }));
    // Trimmed first, since the last newline would otherwise give a fourth, empty element.
    const QList<QByteArray> received = lines.trimmed().split('\n');
    EXPECT_EQ(ParseReceivedLine(received[0])->event->value("event").toString(), "listening");
    EXPECT_EQ(ParseReceivedLine(received[1])->event->value("event").toString(), "tunnelLost");
    // An event's time of 0 is written as an empty text, not as a moment in 1970.
    EXPECT_EQ(*ParseReceivedLine(received[2])->event, (QJsonObject{{"version", 1},
                                                                   {"event", "pcAttached"},
                                                                   {"address", "203.0.113.10"},
                                                                   {"text", "PC2"},
                                                                   {"time", ""}}));
    socket.disconnectFromServer();
    // The server notices the closed connection only when events are processed, so the count drops
    // some time after the call above.
    EXPECT_TRUE(nuv::test::ProcessEventsUntil([&] { return feed.ListenerCount() == 0; }));
    feed.Publish({ClientEventKind::LoggedOut, {}, {}, 0});  // nobody left to hear it
}

TEST_F(ControlServerTest, BadRequestsGetExitTwoAndTheServerKeepsServing) {
    for (const QByteArray& bytes :
         {QByteArray("{\"version\":1,\"verb\":\"reboot\"}\n"), QByteArray("{not json\n"),
          QByteArray("{\"version\":9,\"verb\":\"status\"}\n")}) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        QByteArray answer;
        ASSERT_TRUE(nuv::test::ProcessEventsUntil([&] {
            socket.waitForReadyRead(10);
            answer += socket.readAll();
            // An answer may arrive in pieces; the newline marks it as complete.
            return answer.endsWith('\n');
        })) << bytes.toStdString();
        const auto received = ParseReceivedLine(answer.trimmed());
        ASSERT_TRUE(received && received->answer) << answer.toStdString();
        EXPECT_EQ(received->answer->exitCode, kBadUsage);
        EXPECT_FALSE(received->answer->text.isEmpty());
    }
    // A line over the bound is cut off without an answer.
    QLocalSocket flood;
    flood.connectToServer(path);
    ASSERT_TRUE(flood.waitForConnected(2000));
    // There is no newline in these bytes, so the server never sees a finished line and must act on
    // the size alone.
    flood.write(QByteArray(kMaxRequestBytes + 100, '{'));
    // Waits until there is nothing left to read and the connection is closed from the other end.
    EXPECT_TRUE(nuv::test::ProcessEventsUntil([&] {
        return !flood.waitForReadyRead(10) && flood.state() == QLocalSocket::UnconnectedState;
    }));
    // A fresh command shows that the requests above and the cut connection did not stop the
    // server.
    EXPECT_EQ(Command({"status"}).exitCode, kDone);
}

// Sends a status request as the user `uid` from a child process; true when any answer came.
bool AnsweredAsUser(const QString& path, uid_t uid) {
    // The path and the request are built before the fork. The test has several threads, and the
    // child of such a process should keep to simple system calls, without allocating memory.
    const QByteArray name = QFile::encodeName(path);
    const QByteArray request = RequestLine({Verb::Status, {}, false});
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user has been changed, the process may no longer change
        // its group. Each failure has its own exit code, and _exit leaves without running the
        // parent's cleanup in the child.
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure was zeroed, so the copied name is already terminated. It has to be shorter
        // than sun_path.
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        if (::write(fd, request.constData(), size_t(request.size())) != request.size()) ::_exit(4);
        char answer[16] = {};
        pollfd ready{fd, POLLIN, 0};
        // A connection closed by the server also wakes poll. The read then returns 0 and the child
        // exits with 6, which counts as no answer.
        if (::poll(&ready, 1, 2000) != 1) ::_exit(5);
        ::_exit(::read(fd, answer, sizeof answer) > 0 ? 0 : 6);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only exit code 0 means an answer. A child ended by a signal counts as none.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ControlServerTest, AnotherUsersRequestIsNeverRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    // Modes that would let anyone in: only the peer check stands in the way.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    client.nextSwitch = {"203.0.113.11", {}};
    // AnsweredAsUser blocks until its child ends, so it needs its own thread while this one keeps
    // the server running.
    auto stranger = std::async(std::launch::async, [&] { return AnsweredAsUser(path, 65534); });
    while (stranger.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_FALSE(stranger.get());
    // The counter-check: the same helper with the user that runs the server. Without it, a helper
    // that failed for some other reason would make the refusal above look proven.
    auto owner = std::async(std::launch::async, [&] { return AnsweredAsUser(path, ::geteuid()); });
    while (owner.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_TRUE(owner.get());
}

}  // namespace
}  // namespace nuv::control
