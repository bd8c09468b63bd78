/*
 * Connects the main window's session client to a scripted server over a real loopback socket and
 * checks both ends. In a typical test Serve starts the server with its script, Client builds a
 * window whose tunnel counts as up, and StartSessionClient connects. The server counts its events
 * by connection number, from 1, while the fixture's trace, timers, prompt and view record what the
 * client did. Tests pump events until one of these records shows the awaited step, and call Settle
 * before checking that nothing more happened. Loops drop the client of the last round before they
 * serve the next one.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUdpSocket>
#include <vector>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "platform/Ipv4Text.h"
#include "platform/TcpConnectionReset.h"
#include "session/ClientSock.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

// A tunnel that dials nothing: it reports a fixed address, possibly a null one, and writes
// Disconnect to the trace, which is how tests see that the tunnel was taken down.
class TunnelWithAddress final : public VPN {
public:
    TunnelWithAddress(Trace& trace, QString address)
        : trace_(trace), address_(std::move(address)) {}
    void Stop() override {}
    int Connect(TunnelEvents*, const QString&, const QString&, const QString&) override {
        return 0;
    }
    void Disconnect() override { trace_ << "tunnel.disconnect"; }
    QString GetTunnelAddress() override { return address_; }
    QString GetStatisticsText() override { return {}; }

private:
    // A reference to the fixture's trace, so the tunnel must not outlive the fixture.
    Trace& trace_;
    QString address_;
};

// The main window with its tunnel up, talking to the session stand-in. The client always dials
// the deployment's session port (10010 by default), so each test gets a loopback address of
// its own for the stand-in.
class SessionEvents : public ClientFixture {
protected:
    SessionEvents()
        : host_(QStringLiteral("127.%1.%2.%3")
                    .arg(QRandomGenerator::global()->bounded(1, 255))
                    .arg(QRandomGenerator::global()->bounded(0, 256))
                    .arg(QRandomGenerator::global()->bounded(1, 255))) {}

    // The values set here are the ones Login() expects, so a change to one needs the same change
    // in the other. Build() leaves the trace empty, unlike Start(), which runs the start-up steps.
    CTarvoClientDlg& Client(const QString& tunnelAddress = QStringLiteral("10.8.0.6")) {
        CTarvoClientDlg& c = Build();
        // Marks the tunnel as up without a dial. StartSessionClient and the reconnection both
        // depend on this flag.
        c.link.MarkConnected();
        c.ServerAddress = host_;
        c.account.SetParent("P1234");
        c.account.SetTyped("NUV@kim", c.account.Password);
        c.ComputerName = "PC-7";
        c.Protocol = 2;
        c.ServiceType = 1;
        c.RedialCount = 3;
        c.link.SetTunnel(std::make_unique<TunnelWithAddress>(trace, tunnelAddress));
        return c;
    }

    // The stand-in, playing `first` on the first connection and `later` on every other one.
    // A client of an earlier round must be gone first: it would reconnect to the new stand-in.
    void Serve(const QJsonArray& first, const QJsonArray& later = {Login()}) {
        // The old server has to go before the new one is made, because both listen on the same
        // address and port 10010.
        server.reset();
        server = std::make_unique<SessionStandIn>(
            QJsonObject{{"connections", QJsonObject{{"1", first}}}, {"default", later}}, host_,
            10010);
        ASSERT_TRUE(server->ready());
    }

    // The login frame that the server expects from a window made by Client(). A dynamic of 0 goes
    // with service type 1; the test for type 2 overrides it and adds the product.
    static QJsonObject Login() {
        return {{"expect", "login"},     {"parent_id", "P1234"}, {"user_id", "NUV@kim"},
                {"address", "10.8.0.6"}, {"name", "PC-7"},       {"tunneled", 0},
                {"dynamic", 0}};
    }
    // Login, LoginAccepted and the list request: the session waits for its list.
    static QJsonArray UpToListRequest() { return {Login(), S::SendType(7), S::Expect("list")}; }

    // Succeeds at once if the line is already there, so a loop must clear the trace before each
    // round.
    bool WaitForTrace(const QString& line) {
        return ProcessEventsUntil([&] { return trace.contains(line); });
    }
    // Gives the client time to act on what already arrived (for checks that nothing follows).
    static void Settle() {
        // The condition is never true, so events are processed for the full limit.
        ProcessEventsUntil([] { return false; }, 200);
    }

    void ExpectChecksPassed() {
        EXPECT_TRUE(server->FailedChecks().isEmpty())
            << server->FailedChecks().join('\n').toStdString();
    }

    QString host_;
    std::unique_ptr<SessionStandIn> server;
};

TEST_F(SessionEvents, LoginAcceptedRequestsTheListAndStartsTheWatchdog) {
    Serve(UpToListRequest());
    CTarvoClientDlg& c = Client();
    c.StartSessionClient();
    // Each expect step of the script counts as one check: the login and the list request make two
    // on connection 1.
    ASSERT_TRUE(server->WaitForCount("check", 1, 2));
    // Waited for separately, since a list request that reached the server does not prove that the
    // client has started its timer.
    ASSERT_TRUE(ProcessEventsUntil([&] { return timers.IsRunning(ids::kSessionWatchdogTimer); }));

    ExpectChecksPassed();
    // Type 1 is the login and type 2 the list request; the exact list also rules out a repeated
    // frame.
    EXPECT_EQ(server->FrameTypes(1), (QList<int>{1, 2}));
    EXPECT_TRUE(trace.contains("timer.start 1030 30000"));
    EXPECT_EQ(view.texts.value(ids::kStatusText), "아이피 사용정보를 불러오고 있습니다.");
    EXPECT_TRUE(c.session.SessionSocket->Connected);
    EXPECT_EQ(c.link.ReconnectsLeft, 3);  // a working session restores the reconnect budget
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(SessionEvents, ConnectWithoutTunnelAddressSendsNothingButStartsTheAutoChange) {
    Serve({});
    CTarvoClientDlg& c = Client(QString());
    c.IsAutoChange = true;
    c.AutoChangeSec = 420;
    c.StartSessionClient();
    ASSERT_TRUE(ProcessEventsUntil([&] { return c.session.SessionSocket->Connected; }));
    // A login sent by mistake needs time to arrive before a count of zero means anything.
    Settle();
    EXPECT_EQ(server->Count("frame"), 0);
    // AutoChangeSec is in seconds and the timer in milliseconds: 420 becomes 420000.
    EXPECT_TRUE(trace.contains("timer.start 1034 420000"));
}

TEST_F(SessionEvents, ServerCloseReconnectsAndLogsInAgain) {
    // Type 2 is the dynamic product: its login must carry dynamic 1 and the product name, while
    // type 1 sends 0 and an empty product.
    for (int serviceType : {1, 2}) {
        SCOPED_TRACE(serviceType);
        QJsonObject login = Login();
        login["dynamic"] = serviceType == 2 ? 1 : 0;
        login["product"] = serviceType == 2 ? "D-7" : "";
        QJsonArray first{login, S::SendType(7), S::Expect("list"), S::Close()};
        client.reset();
        Serve(first, {login});
        trace.clear();
        CTarvoClientDlg& c = Client();
        c.ServiceType = serviceType;
        c.account.SetProduct("D-7");
        c.IsAutoChange = true;
        c.AutoChangeSec = 60;
        c.StartSessionClient();

        // One passed check on connection 2 proves both the reconnect and the second login.
        ASSERT_TRUE(server->WaitForCount("check", 2, 1));
        ExpectChecksPassed();
        EXPECT_TRUE(trace.contains("pump 1000"));
        EXPECT_EQ(view.texts.value(ids::kStatusText), "세션 관리서버 재연결중..");
        // Only a dynamic product stops the automatic change when the server closes.
        EXPECT_EQ(trace.contains("timer.stop 1034"), serviceType == 2);
        EXPECT_TRUE(prompt.shown.empty());
    }
}

// A connection that breaks off (here: aborted by the kernel, as after a time-out or for an
// unreachable network) is a close with an error: the session reconnects, nobody is logged out.
TEST_F(SessionEvents, BrokenConnectionReconnectsInsteadOfEndingTheSession) {
    Serve(UpToListRequest());
    CTarvoClientDlg& c = Client();
    c.StartSessionClient();
    ASSERT_TRUE(server->WaitForCount("check", 1, 2));
    int aborted = 0;
    // Looks for the client's end of the connection, which has port 10010 as its remote port. The
    // server's end has it as its local port and does not match.
    for (const TcpConnectionEntry& e : ParseProcNetTcp(ReadBytes("/proc/net/tcp")))
        if (e.state == kTcpEstablished && e.remoteAddress == Ipv4FromText(host_) &&
            e.remotePort == 10010)
            aborted += SockDiagConnectionReset::Destroy(e) ? 1 : 0;
    if (aborted == 0)
        GTEST_SKIP() << "cannot abort a connection here (needs CAP_NET_ADMIN and "
                        "CONFIG_INET_DIAG_DESTROY)";

    ASSERT_TRUE(server->WaitForCount("check", 2, 1)) << "no new session after the abort";
    ExpectChecksPassed();
    EXPECT_EQ(view.texts.value(ids::kStatusText), "세션 관리서버 재연결중..");
    EXPECT_TRUE(prompt.shown.empty());
    // Losing the session connection must not count as losing the tunnel.
    EXPECT_TRUE(c.link.TunnelConnected);
}

TEST_F(SessionEvents, ServerEndsTheSessionWithItsTextAndNoReconnect) {
    const std::pair<int, QString> ends[] = {
        {8, "세션관리 서버에 로그인하지 못했습니다."},
        {20, "해당 서버의 용량이 다 찼습니다.\n다른 서버로 연결을 해주십시오."},
        {21, "사용 가능한 유동아이피 상품이 없습니다."},
        {22, "서버에서 연결을 끊었습니다."},
        {23, "다른 곳에서 로그인되어 있습니다."},
    };
    for (const auto& [type, text] : ends) {
        SCOPED_TRACE(type);
        // The server closes right after its message, as a real one may.
        client.reset();
        // The close follows the message at once, and a close normally leads to a reconnect. The
        // message must therefore have switched AutoReconnect off before the close is handled.
        Serve({Login(), S::SendType(type), S::Close()});
        // A login.run left from the previous type would end the wait below before this round's
        // message arrived.
        trace.clear();
        prompt.shown.clear();
        CTarvoClientDlg& c = Client();
        c.StartSessionClient();

        ASSERT_TRUE(WaitForTrace("login.run"));
        ASSERT_TRUE(server->WaitForCount("closed", 1, 1));
        // Leaves time for a wrong reconnect or a second box to show up before the counts are
        // checked.
        Settle();
        EXPECT_EQ(prompt.texts(), QStringList{text});
        EXPECT_EQ(prompt.shown[0].caption, "안내메세지");
        EXPECT_TRUE(prompt.shown[0].systemModal);
        EXPECT_FALSE(c.session.SessionSocket->AutoReconnect);
        EXPECT_TRUE(trace.contains("tunnel.disconnect"));
        EXPECT_EQ(server->Count("accept"), 1) << "the ended session was reconnected";
    }
}

TEST_F(SessionEvents, IpAddedLogsOutOnlyWhenTheSubscriberAgrees) {
    for (PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Yes}) {
        client.reset();
        // The server sends no close here, so whether the socket is still open afterwards depends
        // on the answer alone.
        Serve({Login(), S::SendType(19)});
        trace.clear();
        prompt.shown.clear();
        // The answer is stored before the client starts, as the box comes up in the middle of
        // event processing.
        prompt.Answer(answer);
        CTarvoClientDlg& c = Client();
        c.StartSessionClient();

        ASSERT_TRUE(ProcessEventsUntil([&] { return !prompt.shown.empty(); }));
        Settle();
        ASSERT_EQ(prompt.shown.size(), 1u);  // Yes logs out without a second box
        EXPECT_EQ(prompt.shown[0].text,
                  "IP가 추가 되었습니다.\n사용하시려면 다시 로그인 해야 합니다.\n다시 로그인 "
                  "하시겠습니까?");
        EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::YesNo);
        EXPECT_TRUE(prompt.shown[0].systemModal);
        const bool yes = answer == PromptAnswer::Yes;
        // With No the session goes on untouched. With Yes the login window opens, the socket is
        // closed and AutoReconnect is off, so the logout is not undone by a reconnect.
        EXPECT_EQ(trace.contains("login.run"), yes);
        EXPECT_EQ(c.session.SessionSocket->AutoReconnect, !yes);
        EXPECT_EQ(c.session.SessionSocket->IsOpen(), !yes);
    }
}

TEST_F(SessionEvents, SilenceAfterTheListRequestReconnectsWhenTheWatchdogFires) {
    Serve(UpToListRequest());
    CTarvoClientDlg& c = Client();
    c.StartSessionClient();
    ASSERT_TRUE(server->WaitForCount("check", 1, 2));
    ASSERT_TRUE(ProcessEventsUntil([&] { return timers.IsRunning(ids::kSessionWatchdogTimer); }));

    // The test fires the timer by hand instead of waiting out its 30000 ms.
    c.OnTimer(ids::kSessionWatchdogTimer);  // thirty seconds without a reply
    EXPECT_FALSE(timers.IsRunning(ids::kSessionWatchdogTimer));
    ASSERT_TRUE(server->WaitForCount("check", 2, 1));
    ASSERT_TRUE(server->WaitForCount("closed", 1, 1));  // the silent connection was given up
    ExpectChecksPassed();
}

TEST_F(SessionEvents, MalformedFramesCloseTheSocketAndLeaveTheReconnectToTheWatchdog) {
    // Used as the first four bytes of the body in both counted-text cases, so that the count comes
    // right after it.
    const QByteArray address = FromHex("01020304");
    // Numbers in the raw bytes are little-endian and the length comes first: 08000000 is 8, less
    // than the 12 bytes of a header, and 0d800700 is 491533. The first counted text announces
    // 0a000000, or 10 bytes, but only the 3 bytes 414243 follow. The second announces 2c010000, or
    // 300, and does carry 300 bytes, so it breaks nothing but the limit of 255. The last case
    // announces 32 bytes (20000000) and closes after 14.
    const std::pair<const char*, QJsonArray> cases[] = {
        {"length below 12", {S::Raw(FromHex("08000000 07000000"))}},
        {"length above the record", {S::Raw(FromHex("0d800700 0a000000 00000000"))}},
        {"list Arg larger than its body",
         {S::Send({{"type", 10}, {"generate_fixed", 3}, {"arg", 4}})}},
        {"counted text past the body",
         {S::Send({{"type", 14}, {"body_hex", QString(address.toHex() + "0a000000414243")}})}},
        {"counted text above 255 bytes",
         {S::Send({{"type", 15},
                   {"body_hex",
                    QString(address.toHex() + "2c010000" + QByteArray(300, 'A').toHex())}})}},
        {"addresses larger than the body",
         {S::Send({{"type", 17}, {"addresses", QJsonArray{"1.2.3.4"}}, {"arg", 2}})}},
        {"close mid-frame", {S::Raw(FromHex("20000000 0c000000 01000000 0102")), S::Close()}},
    };
    for (const auto& [name, badFrame] : cases) {
        SCOPED_TRACE(name);
        // The bad frame comes after a valid login and list request, so the watchdog is already
        // running when it arrives.
        QJsonArray first = UpToListRequest();
        for (const auto& step : badFrame) first.append(step);
        client.reset();
        Serve(first);
        trace.clear();
        CTarvoClientDlg& c = Client();
        c.StartSessionClient();

        // Two frames are sent: the login reply of type 7 and the bad one.
        ASSERT_TRUE(server->WaitForCount("sent", 1, 2));
        ASSERT_TRUE(ProcessEventsUntil([&] { return !c.session.SessionSocket->IsOpen(); }));
        ASSERT_TRUE(server->WaitForCount("closed", 1, 1));
        Settle();
        EXPECT_TRUE(prompt.shown.empty());
        EXPECT_FALSE(trace.contains("login.run"));
        // A bad frame closes the socket without a reconnect of its own; a second accept may come
        // only after the watchdog fires below.
        EXPECT_EQ(server->Count("accept"), 1);
        ASSERT_TRUE(timers.IsRunning(ids::kSessionWatchdogTimer))
            << "the bad frame counted as a reply";

        c.OnTimer(ids::kSessionWatchdogTimer);
        ASSERT_TRUE(server->WaitForCount("check", 2, 1));
        ExpectChecksPassed();
    }
}

TEST_F(SessionEvents, WellFormedFramesEndTheWaitAndKeepTheSession) {
    QJsonArray first = UpToListRequest();
    first.append(S::Send({{"type", 10}, {"generate_fixed", 1807}}));  // the largest list
    first.append(S::SendType(30));                                    // a type nobody handles
    first.append(S::Send({{"type", 12}, {"address", "10.0.0.1"}}));
    Serve(first);
    CTarvoClientDlg& c = Client();
    c.StartSessionClient();
    // The four frames are the types 7, 10, 30 and 12.
    ASSERT_TRUE(server->WaitForCount("sent", 1, 4));
    // Every frame ends the wait; the switch result stops the watchdog once more itself.
    ASSERT_TRUE(ProcessEventsUntil([&] { return trace.count("timer.stop 1030") >= 4; }));
    Settle();
    EXPECT_TRUE(c.session.SessionSocket->IsOpen());
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(server->Count("closed"), 0);
}

TEST_F(SessionEvents, ConnectErrorShowsItsStatusAndRetriesWhileTheTunnelIsUp) {
    // With no server the loopback connect is refused, which takes the client down the path of a
    // connect error rather than that of a close.
    CTarvoClientDlg& c = Client();  // nobody listens on this address
    c.StartSessionClient();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return view.texts.value(ids::kStatusText) == "아이피 사용셋팅에 실패하였습니다."; }));
    ASSERT_TRUE(WaitForTrace("pump 1000"));
    // Each failed attempt leads to another while the tunnel counts as up, so clearing the flag is
    // what stops the loop.
    c.link.ClearConnected();  // ends the retries
    Settle();
    // The failure text must stay; the reconnecting text belongs to a connection that was open and
    // then closed.
    EXPECT_EQ(view.texts.value(ids::kStatusText), "아이피 사용셋팅에 실패하였습니다.");
}

TEST_F(SessionEvents, NoReconnectWithoutTheTunnelOrAfterALogout) {
    Serve(UpToListRequest());
    CTarvoClientDlg& c = Client();
    c.StartSessionClient();
    ASSERT_TRUE(server->WaitForCount("check", 1, 2));
    // The flag goes down while the session is still open, so the close that follows must find no
    // tunnel and leave the accept count at 1.
    c.link.ClearConnected();
    // The script of connection 1 has run out by now; Play gives that open connection one more
    // step.
    server->Play(1, {S::Close()});
    ASSERT_TRUE(server->WaitForCount("closed", 1, 1));
    Settle();
    EXPECT_EQ(server->Count("accept"), 1);

    c.link.MarkConnected();
    // The next connection is number 2 and gets the default script, a single login check.
    c.StartSessionClient();
    ASSERT_TRUE(server->WaitForCount("check", 2, 1));
    trace.clear();
    c.Logout();
    EXPECT_TRUE(trace.contains("pump 1000"));
    ASSERT_TRUE(server->WaitForCount("closed", 2, 1));
    Settle();
    EXPECT_EQ(server->Count("accept"), 2);

    trace.clear();
    c.StartSessionClient();  // the tunnel is down after the logout
    // Not even a wait is traced: without a tunnel the call returns before doing anything the
    // fixture records.
    EXPECT_TRUE(trace.isEmpty());
}

// Every file descriptor of the process taken, so that no socket can be created.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        // The limit may be huge, and filling it would take very long, so it is capped at 1024
        // first. Only the soft limit changes, which an ordinary process may raise again up to the
        // hard one.
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
        setrlimit(RLIMIT_NOFILE, &low);
        // Opens files until the limit makes open() return -1; from then on a new socket fails as
        // well.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
    }
    ~DescriptorsExhausted() {
        for (int fd : fillers_) ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    // The limits found at the start, put back by the destructor.
    rlimit saved_{};
    std::vector<int> fillers_;
};

TEST_F(SessionEvents, SocketCreationFailureTakesTheTunnelDown) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens files of its own while checking memory; with every
    // descriptor taken it misreports valid objects, so this case runs in plain builds only.
    GTEST_SKIP() << "descriptor exhaustion is not tested under the sanitizers";
#endif
    CTarvoClientDlg& c = Client();
    {
        // Qt starts its helper threads with the first sockets; they need descriptors too.
        QUdpSocket warmUp;
        warmUp.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
        QTcpSocket().bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    }
    {
        // Holds the descriptors for this one call only; they are free again at the end of the
        // block, before the checks run.
        DescriptorsExhausted exhausted;
        c.StartSessionClient();
    }
    // The failure report has no socket either, and says so.
    EXPECT_EQ(prompt.texts(), QStringList{"socket create error"});
    EXPECT_TRUE(trace.contains("tunnel.disconnect"));
    EXPECT_FALSE(c.session.SessionSocket->IsOpen());
}

TEST_F(SessionEvents, SocketNoticesByCode) {
    CTarvoClientDlg& c = Client();
    // Codes without a meaning for the window, here 3 and 99, must leave no trace, while the
    // receive error below shows its text and leads to the login window.
    c.OnSessionSocketEvent(3);
    c.OnSessionSocketEvent(99);
    EXPECT_TRUE(trace.isEmpty());

    c.OnSessionSocketEvent(ids::kSessionReceiveError);
    EXPECT_EQ(prompt.texts(), QStringList{"통신에 문제가 발생하여 연결을 종료합니다."});
    EXPECT_TRUE(trace.contains("login.run"));
}

}  // namespace
}  // namespace nuv::test
