// OpenVPN through the service, with OpenVPN's stand-in: the argument list the service built,
// the login answered on the management socket, the events as frames, and the tunnel's end
// when its owner goes away.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QDirIterator>

#include "tunneld/TunneldWorld.h"

using namespace nuv::test;

namespace {

// get_if gives null when the variant holds another kind of event, so such an event simply does not
// match. That makes the check usable on a mixed list as well as inside WaitFor.
bool IsOvpnEvent(const Event& e, quint32 code) {
    const auto* ovpn = std::get_if<OvpnEvent>(&e);
    return ovpn && ovpn->code == code;
}

// gtest builds a new fixture for each test, so each one has its own world and its own service,
// already started when the body begins.
class TunneldOpenVpn : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!TunneldWorld::CanRun(&why)) GTEST_SKIP() << why.toStdString();
        // A fatal failure here also keeps the test body from running, so no test goes on without
        // its service.
        ASSERT_TRUE(world.Start());
    }

    // The second field comes back as the value of --shaper at the end of the argument list. Tests
    // that need a bad request change a single field of this one.
    OpenVpnUp GoodRequest() const { return {"192.0.2.1", "131072", world.user, world.password}; }

    TunneldWorld world;
};

}  // namespace

TEST_F(TunneldOpenVpn, ComesUpWithTheServicesOwnArgumentsAndTheLoginFromMemory) {
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(owner.Send(RequestFrame(GoodRequest())));
    const Answer answer = owner.NextAnswer();
    ASSERT_EQ(answer.code, AnswerCode::Ok) << answer.text.toStdString();
    // An Ok answer says only that the start was accepted: a wrong password gets Ok too. Code 5 is
    // the sign that the tunnel is up.
    ASSERT_TRUE(owner.WaitFor([](const Event& e) { return IsOvpnEvent(e, 5); }))
        << "the stand-in accepted the login only if the management socket carried it";

    // The whole list, in order: the deployment's files, the four values of the request and
    // nothing else of the caller's; the device's coming up reported on the management socket
    // (where the server's resolvers are read); pings that client.ovpn may override; no script
    // may run, whatever client.ovpn says.
    const QStringList arguments =
        QString::fromUtf8(ReadBytes(world.argumentRecord())).split('\n', Qt::SkipEmptyParts);
    // This has to be fatal, because the next line indexes into the list.
    ASSERT_EQ(arguments.size(), 30) << arguments.join(' ').toStdString();
    // The folder's name has a part after "openvpn-" that the test cannot know beforehand, so the
    // path is taken from the list itself. The full comparison then also proves that --tmp-dir is
    // the folder holding the management socket.
    const QString management = arguments[4];
    const QString runFolder = QFileInfo(management).path();
    EXPECT_TRUE(runFolder.startsWith(world.Path("run/private/openvpn-")))
        << runFolder.toStdString();
    const QString config = world.config();
    EXPECT_EQ(arguments, (QStringList{"--remote",
                                      "192.0.2.1",
                                      "1194",
                                      "--management",
                                      management,
                                      "unix",
                                      "--management-query-passwords",
                                      "--management-up-down",
                                      "--ping",
                                      "10",
                                      "--ping-restart",
                                      "30",
                                      "--connect-timeout",
                                      "10",
                                      "--config",
                                      config + "/client.ovpn",
                                      "--script-security",
                                      "1",
                                      "--ca",
                                      config + "/ca.crt",
                                      "--key",
                                      config + "/cl1.key",
                                      "--cert",
                                      config + "/cl1.crt",
                                      "--tmp-dir",
                                      runFolder,
                                      "--reneg-sec",
                                      "0",
                                      "--shaper",
                                      "131072"}));
    EXPECT_FALSE(arguments.join(' ').contains(world.password));
    // The search runs while the tunnel is still up, so it also sees files that exist only during a
    // call. Hidden files and subfolders are included.
    QDirIterator files(world.Path("run"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        EXPECT_FALSE(ReadBytes(files.next()).contains("pa ss")) << files.filePath().toStdString();
    // The masked bits are zero only if neither the group nor others may list or enter the folder:
    // 0700 passes, while 0750 would leave ReadGroup and ExeGroup set.
    EXPECT_EQ(QFileInfo(world.Path("run/private")).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              0);

    // The events as OpenVPN's output gave them, and the address before the end of the start.
    std::vector<quint32> codes;
    QString address;
    for (const Event& e : owner.events) {
        if (const auto* ovpn = std::get_if<OvpnEvent>(&e)) codes.push_back(ovpn->code);
        if (const auto* a = std::get_if<TunnelAddress>(&e)) address = a->address;
    }
    EXPECT_EQ(codes, (std::vector<quint32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(address, "10.8.0.6");

    // With the start's events gone, the report must be the single event left. It is looked for
    // right after the answer with no further wait, so the service has to send the report first.
    owner.events.clear();
    ASSERT_TRUE(owner.Send(RequestFrame(Status{})));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(std::get<StatusReport>(owner.events[0]),
              (StatusReport{TunnelState::Up, TunnelProtocol::OpenVpn, true, "10.8.0.6", 0, 0}));

    // Down: the program ends, its end is told, and nothing of it stays.
    owner.events.clear();
    ASSERT_TRUE(owner.Send(RequestFrame(Down{})));
    EXPECT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ASSERT_TRUE(
        owner.WaitFor([](const Event& e) { return std::holds_alternative<TunnelEnded>(e); }));
    // TunnelEnded is the last event, so size() - 2 is the one just before it: index 1 of three. If
    // it had come alone, at() would fail the test instead of reading outside the list.
    EXPECT_TRUE(IsOvpnEvent(owner.events.at(owner.events.size() - 2), 6));
    EXPECT_TRUE(NoneRunningWithin(world.openvpn(), 2000));
    EXPECT_TRUE(QDir(world.Path("run/private"))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
}

TEST_F(TunneldOpenVpn, AWrongPasswordEndsWithAuthenticationFailedOnly) {
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    OpenVpnUp request = GoodRequest();
    request.password = "wrong";
    ASSERT_TRUE(owner.Send(RequestFrame(request)));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ASSERT_TRUE(
        owner.WaitFor([](const Event& e) { return std::holds_alternative<TunnelEnded>(e); }));
    std::vector<quint32> codes;
    for (const Event& e : owner.events)
        if (const auto* ovpn = std::get_if<OvpnEvent>(&e)) codes.push_back(ovpn->code);
    // The exact list also rules out codes 2 to 5, so the refused login never counts as up, and
    // code 6, which ends a tunnel taken down by request.
    EXPECT_EQ(codes, (std::vector<quint32>{1, 8}));
}

TEST_F(TunneldOpenVpn, TheOwnersNextUpReplacesItsTunnel) {
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(owner.Send(RequestFrame(GoodRequest())));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ASSERT_TRUE(owner.WaitFor([](const Event& e) { return IsOvpnEvent(e, 5); }));
    const std::vector<pid_t> first = ProgramsRunningFrom(world.openvpn());
    ASSERT_EQ(first.size(), 1u);

    // From here the list holds only what came after the first tunnel was up, which the loop at the
    // end relies on.
    owner.events.clear();
    ASSERT_TRUE(owner.Send(RequestFrame(GoodRequest())));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ASSERT_TRUE(owner.WaitFor([](const Event& e) { return IsOvpnEvent(e, 5); }));
    const std::vector<pid_t> second = ProgramsRunningFrom(world.openvpn());
    // One process with a new pid means the old program was already gone when the new tunnel
    // reported itself up; two would mean that both ran side by side.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    for (const Event& e : owner.events)
        EXPECT_FALSE(std::holds_alternative<TunnelEnded>(e)) << "the replaced tunnel is not told";
}

// However the owner goes away, its tunnel goes with it within 2 s.
TEST_F(TunneldOpenVpn, TheTunnelGoesDownWhenItsOwnersConnectionCloses) {
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(owner.Send(RequestFrame(GoodRequest())));
    ASSERT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
    ASSERT_TRUE(owner.WaitFor([](const Event& e) { return IsOvpnEvent(e, 5); }));
    // No Down is sent, so the closed connection is all the service has to go by.
    owner.Close();
    EXPECT_TRUE(NoneRunningWithin(world.openvpn(), 2000));

    // The machine's tunnel is free again for anyone in the group.
    ServicePeer next = world.Connect(TunneldWorld::kMemberB);
    ASSERT_TRUE(next.Send(RequestFrame(GoodRequest())));
    EXPECT_EQ(next.NextAnswer().code, AnswerCode::Ok);
}

// The client is a separate process, because SIGKILL gives it no chance to say goodbye: the kernel
// closes its socket. The child connects, sends the request and reports through the pipe, then the
// parent kills it.
TEST_F(TunneldOpenVpn, TheTunnelGoesDownWhenTheClientIsKilled) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Frame and path are built before the fork, which leaves the child little more than system
    // calls to make.
    const QByteArray request = RequestFrame(GoodRequest());
    const QByteArray path = world.socket().toLocal8Bit();
    const pid_t client = ::fork();
    // The child must not leave this block, or a second copy of the test program would carry on.
    // Its ways out are _exit, which skips the exit handlers, and the kill.
    if (client == 0) {
        const gid_t groups[] = {TunneldWorld::kGroup};
        // Groups go first and the user last, since a process that has given up root may no longer
        // change its groups. Setting the real, effective and saved ids leaves no way back to root.
        if (::setgroups(1, groups) != 0 || ::setresgid(47111, 47111, 47111) != 0 ||
            ::setresuid(47111, 47111, 47111) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The zeros end the path, as size() does not count the terminator. The path must be
        // shorter than sun_path.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), path.size());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        (void)!::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();  // holds the connection until killed
    }
    ::close(ready[1]);
    char x;
    // The parent has closed its own write end, so a child that exits early gives a read of 0 and a
    // failed test, not an endless wait.
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    ::close(ready[0]);
    // The byte proves only that the request was sent. Without this wait the kill could come before
    // OpenVPN starts, and the check for no running program would pass without proving anything.
    ASSERT_TRUE(OneRunningWithin(world.openvpn(), 10000));
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    EXPECT_TRUE(NoneRunningWithin(world.openvpn(), 2000));
}

TEST_F(TunneldOpenVpn, ProgramsOthersCouldReplaceAreNotRun) {
    ::chmod(world.openvpn().toLocal8Bit().constData(), 0775);
    // The service was already running when the mode changed to 0775, so the program's permissions
    // have to be checked at the request, not just at the service's start.
    ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(owner.Send(RequestFrame(GoodRequest())));
    const Answer answer = owner.NextAnswer();
    EXPECT_EQ(answer.code, AnswerCode::StartFailed);
    EXPECT_TRUE(answer.text.contains("writable")) << answer.text.toStdString();
    EXPECT_TRUE(ProgramsRunningFrom(world.openvpn()).empty());
}

// A client running as root starts the service as its child on a socket pair: the same
// service, serving that one connection, ending with it and leaving nothing behind.
TEST(TunneldOneConnection, ServesItsConnectionAndEndsWithIt) {
    // This test does without the fixture, whose SetUp would start the ordinary service, so it
    // repeats the check for whether it can run.
    QString why;
    if (!TunneldWorld::CanRun(&why)) GTEST_SKIP() << why.toStdString();
    TunneldWorld world;
    ServicePeer client = world.StartForOneConnection();
    ASSERT_TRUE(client.IsConnected());
    ASSERT_TRUE(client.Send(RequestFrame(OpenVpnUp{"192.0.2.1", "", world.user, world.password})));
    ASSERT_EQ(client.NextAnswer().code, AnswerCode::Ok);
    ASSERT_TRUE(client.WaitFor([](const Event& e) { return IsOvpnEvent(e, 5); }));
    client.Close();
    EXPECT_TRUE(world.ServiceEndsWithin(5000));
    EXPECT_EQ(world.ServiceExitCode(), 0);
    // There is no waiting here: OpenVPN must be gone by the time the service itself has exited.
    EXPECT_TRUE(ProgramsRunningFrom(world.openvpn()).empty());
}
