// Every kind of refusal, tried against the running service: each gets its answer code, and
// the service goes on serving a good peer afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QRandomGenerator>

#include "tunneld/TunneldWorld.h"

using namespace nuv::test;

namespace {

QByteArray Str(const QByteArray& bytes) {
    QByteArray out(2, '\0');
    out[0] = static_cast<char>(bytes.size() >> 8);
    out[1] = static_cast<char>(bytes.size() & 0xff);
    return out + bytes;
}

QByteArray OpenVpnUpBody(const QByteArray& server, const QByteArray& shaper = "131072") {
    return QByteArray::fromHex("0110") + Str(server) + Str(shaper) + Str("kim") + Str("pw");
}

// PPTP (0x11) and L2TP (0x12) up requests: the server reaches pptp's and xl2tpd's settings.
QByteArray PptpUpBody(const QByteArray& server) {
    return QByteArray::fromHex("0111") + Str(server) + Str("kim") + Str("pw");
}

QByteArray L2tpUpBody(const QByteArray& server) {
    return QByteArray::fromHex("0112") + Str(server) + Str("kim") + Str("pw") + '\x01';
}

class TunneldRefusals : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!TunneldWorld::CanRun(&why)) GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(world.Start());
    }

    // A good peer still gets its status: the service survived what came before.
    void ExpectStillServing() {
        ASSERT_TRUE(world.ServiceRunning());
        ServicePeer good = world.Connect(TunneldWorld::kRoot);
        ASSERT_TRUE(good.IsConnected());
        ASSERT_TRUE(good.Send(RequestFrame(Status{})));
        const Answer answer = good.NextAnswer();
        EXPECT_EQ(answer.code, AnswerCode::Ok) << answer.text.toStdString();
        ASSERT_EQ(good.events.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<StatusReport>(good.events[0]));
    }

    TunneldWorld world;
};

}  // namespace

// A process of another uid, not in the group, even where the socket's own mode would let it
// in: the service's own check of the kernel's peer record refuses it.
TEST_F(TunneldRefusals, AUidOutsideTheGroupIsRefusedByTheServiceItself) {
    struct stat socketStat {};
    ASSERT_EQ(::lstat(world.socket().toLocal8Bit().constData(), &socketStat), 0);
    EXPECT_EQ(socketStat.st_mode & 07777, 0660u) << "as the service made it";
    EXPECT_EQ(socketStat.st_uid, 0u);
    EXPECT_EQ(socketStat.st_gid, TunneldWorld::kGroup);
    ::chmod(world.socket().toLocal8Bit().constData(), 0666);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const QByteArray request = RequestFrame(Status{});
    const QByteArray path = world.socket().toLocal8Bit();
    const pid_t child = ::fork();
    if (child == 0) {
        // The outsider for good: no way back to root in this process.
        const gid_t groups[] = {TunneldWorld::kOutsider.groups[0]};
        if (::setgroups(1, groups) != 0 || ::setresgid(47113, 47113, 47113) != 0 ||
            ::setresuid(47113, 47113, 47113) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), path.size());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        (void)!::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            (void)!::write(pipeFds[1], buffer, n);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ServicePeer outsider(pipeFds[0]);  // reads what the child received, then its end
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the outsider could not connect";
    const Answer answer = outsider.NextAnswer();
    EXPECT_EQ(answer.code, AnswerCode::NotPermitted) << answer.text.toStdString();
    EXPECT_FALSE(outsider.Next(2000)) << "nothing follows the refusal";
    ExpectStillServing();
}

// Each bad request of a member, with its answer. None of them ends the connection: the
// frames were whole, so the next request is read as usual.
TEST_F(TunneldRefusals, BadRequestsOfAMemberGetTheirAnswerCode) {
    struct Case {
        const char* name;
        QByteArray body;
        AnswerCode code;
    };
    const Case cases[] = {
        // The protocol has no field for a configuration path, a plugin or a script: whatever a
        // caller adds to a request is left over, and the request is malformed.
        {"Down with a configuration path", QByteArray::fromHex("0120") + Str("/tmp/evil.ovpn"),
         AnswerCode::Malformed},
        {"OpenVpnUp with a plugin field", OpenVpnUpBody("1.2.3.4") + Str("--plugin /tmp/x.so"),
         AnswerCode::Malformed},
        {"a request type that does not exist", QByteArray::fromHex("0130") + Str("/tmp/x"),
         AnswerCode::UnknownRequest},
        {"an event sent as a request", QByteArray::fromHex("0185"), AnswerCode::UnknownRequest},
        {"version 2", QByteArray::fromHex("0221"), AnswerCode::UnsupportedVersion},
        {"a body of 1 byte", QByteArray::fromHex("01"), AnswerCode::Malformed},
        {"truncated", OpenVpnUpBody("1.2.3.4").chopped(1), AnswerCode::Malformed},
        {"bad UTF-8", OpenVpnUpBody("1.2.3.4\xff"), AnswerCode::Malformed},
        {"a server with a blank", OpenVpnUpBody("1.2.3.4 --up /tmp/x"), AnswerCode::InvalidValue},
        {"a server with a newline", OpenVpnUpBody("1.2.3.4\nplugin x"), AnswerCode::InvalidValue},
        {"a server starting with --", OpenVpnUpBody("--config"), AnswerCode::InvalidValue},
        {"a server of 300 characters", OpenVpnUpBody(QByteArray(300, 'a')),
         AnswerCode::InvalidValue},
        {"a shaper that is not a number", OpenVpnUpBody("1.2.3.4", "10k"),
         AnswerCode::InvalidValue},
        {"a PPTP server with a blank", PptpUpBody("1.2.3.4 --up"), AnswerCode::InvalidValue},
        {"a PPTP server with a newline", PptpUpBody("1.2.3.4\nplugin x"), AnswerCode::InvalidValue},
        {"a PPTP server starting with --", PptpUpBody("--nolaunchpppd"), AnswerCode::InvalidValue},
        {"a PPTP server of 300 characters", PptpUpBody(QByteArray(300, 'a')),
         AnswerCode::InvalidValue},
        {"an L2TP server with a newline", L2tpUpBody("1.2.3.4\n[lac x]"), AnswerCode::InvalidValue},
        {"an L2TP server starting with -", L2tpUpBody("-D"), AnswerCode::InvalidValue},
    };
    ServicePeer member = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(member.IsConnected());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(member.Send(nuv::tunnelproto::FrameOf(c.body)));
        const Answer answer = member.NextAnswer();
        EXPECT_EQ(answer.code, c.code) << answer.text.toStdString();
        EXPECT_EQ(answer.request, c.body.size() >= 2 ? quint8(c.body[1]) : 0);
    }
    EXPECT_TRUE(member.events.empty());
    EXPECT_TRUE(ProgramsRunningFrom(world.openvpn()).empty()) << "no request started OpenVPN";
    EXPECT_TRUE(ProgramsRunningFrom(world.pppd()).empty());
    EXPECT_TRUE(ProgramsRunningFrom(world.xl2tpd()).empty());
    ExpectStillServing();
}

// Length words that cannot be a frame: the answer says why, and the connection ends.
TEST_F(TunneldRefusals, ImpossibleFrameLengthsEndOnlyThatConnection) {
    struct Case {
        const char* name;
        QByteArray stream;
        AnswerCode code;
    };
    const Case cases[] = {
        {"a frame of length 0", QByteArray::fromHex("00000000"), AnswerCode::Malformed},
        {"a frame of 16 MiB", QByteArray::fromHex("01000000") + QByteArray(1 << 20, 'x'),
         AnswerCode::FrameTooLarge},
        {"one byte past the bound", QByteArray::fromHex("00010001"), AnswerCode::FrameTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicePeer member = world.Connect(TunneldWorld::kMemberA);
        member.Send(c.stream);  // the service may close before it has read it all
        const Answer answer = member.NextAnswer();
        EXPECT_EQ(answer.code, c.code) << answer.text.toStdString();
        EXPECT_TRUE(member.ClosedByService());
    }
    ExpectStillServing();
}

// Random frames: whatever they hold, each gets exactly one answer and none starts anything.
TEST_F(TunneldRefusals, RandomFramesAreAnsweredOneByOne) {
    QRandomGenerator random(18);
    ServicePeer member = world.Connect(TunneldWorld::kMemberB);
    for (int i = 0; i < 300; ++i) {
        QByteArray body(1 + random.bounded(200), '\0');
        for (char& b : body) b = static_cast<char>(random.bounded(256));
        // Half of them speak the right version and a known type, so the fields get parsed.
        if (i % 2 == 0 && body.size() >= 2) {
            static const char kTypes[] = {0x10, 0x11, 0x12};
            body[0] = 1;
            body[1] = kTypes[random.bounded(3)];
        }
        ASSERT_TRUE(member.Send(nuv::tunnelproto::FrameOf(body))) << "frame " << i;
        const Answer answer = member.NextAnswer();
        ASSERT_NE(answer.request, 0xff) << "frame " << i << " got no answer";
        EXPECT_NE(answer.code, AnswerCode::Ok) << "frame " << i;
    }
    EXPECT_TRUE(ProgramsRunningFrom(world.openvpn()).empty());
    ExpectStillServing();
}

// The machine's tunnel belongs to the connection that brought it up.
TEST_F(TunneldRefusals, ASecondMemberCannotTouchTheFirstMembersTunnel) {
    ServicePeer first = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(first.Send(RequestFrame(OpenVpnUp{"192.0.2.1", "", world.user, world.password})));
    ASSERT_EQ(first.NextAnswer().code, AnswerCode::Ok);

    ServicePeer second = world.Connect(TunneldWorld::kMemberB);
    const struct {
        Request request;
        AnswerCode code;
    } asks[] = {
        {Down{}, AnswerCode::NotYourTunnel},
        {ResetSiteConnections{}, AnswerCode::NotYourTunnel},
        {OpenVpnUp{"192.0.2.2", "", "lee", "x"}, AnswerCode::Busy},
        {PptpUp{"192.0.2.2", "lee", "x"}, AnswerCode::Busy},
        {L2tpUp{"192.0.2.2", "lee", "x", false}, AnswerCode::Busy},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(int(TypeOf(ask.request)));
        ASSERT_TRUE(second.Send(RequestFrame(ask.request)));
        const Answer answer = second.NextAnswer();
        EXPECT_EQ(answer.code, ask.code) << answer.text.toStdString();
    }
    // Others see that the machine's tunnel is in use, not whose or where.
    ASSERT_TRUE(second.Send(RequestFrame(Status{})));
    ASSERT_EQ(second.NextAnswer().code, AnswerCode::Ok);
    ASSERT_EQ(second.events.size(), 1u) << "only the report, no event of the first's tunnel";
    const auto& report = std::get<StatusReport>(second.events[0]);
    EXPECT_NE(report.state, TunnelState::Idle);
    EXPECT_FALSE(report.ownedByCaller);
    EXPECT_TRUE(report.address.isEmpty());

    // The first member's tunnel is still there and still its own.
    ASSERT_TRUE(first.Send(RequestFrame(Status{})));
    ASSERT_EQ(first.NextAnswer().code, AnswerCode::Ok);
    bool owned = false;
    for (const Event& e : first.events)
        if (const auto* r = std::get_if<StatusReport>(&e)) owned = r->ownedByCaller;
    EXPECT_TRUE(owned);
    // Exactly one OpenVPN, once process start-ups on a busy machine have settled.
    const QDeadlineTimer deadline(5000);
    while (ProgramsRunningFrom(world.openvpn()).size() != 1u && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_EQ(ProgramsRunningFrom(world.openvpn()).size(), 1u);
}

// Configuration files another account could change are never used.
TEST_F(TunneldRefusals, ConfigurationFilesOthersCouldChangeAreRefused) {
    struct Case {
        const char* name;
        QString file;
        std::function<void(const QByteArray&)> spoil;
    };
    const Case cases[] = {
        {"a group-writable client.ovpn", world.config() + "/client.ovpn",
         [](const QByteArray& p) { ::chmod(p.constData(), 0664); }},
        {"an other-writable certificate", world.config() + "/ca.crt",
         [](const QByteArray& p) { ::chmod(p.constData(), 0646); }},
        {"a key that is not root's", world.config() + "/cl1.key",
         [](const QByteArray& p) { (void)!::chown(p.constData(), 47111, 0); }},
        {"a deploy.ini that is not root's", world.config() + "/deploy.ini",
         [](const QByteArray& p) { (void)!::chown(p.constData(), 47111, 0); }},
        {"a group-writable configuration folder", world.config(),
         [](const QByteArray& p) { ::chmod(p.constData(), 0775); }},
        {"a missing certificate", world.config() + "/cl1.crt",
         [](const QByteArray& p) { ::unlink(p.constData()); }},
    };
    ServicePeer member = world.Connect(TunneldWorld::kMemberA);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = c.file.toLocal8Bit();
        struct stat before {};
        ::stat(path.constData(), &before);
        const QByteArray content = QFileInfo(c.file).isFile() ? ReadBytes(c.file) : QByteArray();
        c.spoil(path);
        ASSERT_TRUE(member.Send(RequestFrame(OpenVpnUp{"192.0.2.1", "", "kim", "pw"})));
        const Answer answer = member.NextAnswer();
        EXPECT_EQ(answer.code, AnswerCode::ConfigurationRefused) << answer.text.toStdString();
        EXPECT_TRUE(answer.text.contains(QFileInfo(c.file).fileName()))
            << answer.text.toStdString();
        if (!QFileInfo::exists(c.file)) WriteBytes(c.file, content);
        ::chown(path.constData(), before.st_uid, before.st_gid);
        ::chmod(path.constData(), before.st_mode & 07777);
    }
    EXPECT_TRUE(ProgramsRunningFrom(world.openvpn()).empty());
    // With the files mended, the same member's tunnel comes up.
    ASSERT_TRUE(member.Send(RequestFrame(OpenVpnUp{"192.0.2.1", "", "kim", "pw"})));
    EXPECT_EQ(member.NextAnswer().code, AnswerCode::Ok);
    ExpectStillServing();
}
