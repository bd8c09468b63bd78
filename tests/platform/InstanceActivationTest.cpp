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
#include <QLocalSocket>
#include <chrono>
#include <cstring>
#include <future>

#include "platform/InstanceActivation.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// The second start runs on its own thread, as it would in its own process, while this thread
// serves the running instance's side.
template <typename Result>
Result ServeUntil(std::future<Result>& asked) {
    const QDeadlineTimer deadline(10000);
    while (asked.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           !deadline.hasExpired())
        QCoreApplication::processEvents();
    return asked.get();
}

// Sends raw bytes as a stranger would and returns whatever comes back before the instance
// lets go.
QByteArray SendRaw(const QString& path, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000)) return "no connection";
    socket.write(bytes);
    socket.waitForBytesWritten(2000);
    QByteArray answer;
    while (socket.waitForReadyRead(1000)) answer += socket.readAll();
    return answer + socket.readAll();
}

// Connects as the user `uid` from a child process, sends "show" and reports whether "ok" came
// back within a second. Only system calls run in the child.
bool AskAsUser(const QString& path, uid_t uid) {
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        if (::write(fd, "show\n", 5) != 5) ::_exit(4);
        char answer[8] = {};
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 1000) != 1) ::_exit(5);
        ::_exit(::read(fd, answer, sizeof answer) == 3 && std::memcmp(answer, "ok\n", 3) == 0 ? 0
                                                                                              : 6);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class InstanceActivation : public ::testing::Test {
protected:
    TempFolder home;
    const QString path = home.file("NuvClient.sock");
    int requests = 0;
};

TEST_F(InstanceActivation, ASecondStartIsAnsweredAfterTheWindowWasBroughtForward) {
    InstanceActivationServer server(path);
    bool answeredBeforeHandled = false;
    std::future<bool> asked;
    ASSERT_TRUE(server.Listen([&] {
        ++requests;
        answeredBeforeHandled =
            asked.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    asked = std::async(std::launch::async, [&] { return RequestInstanceActivation(path, 5000); });
    EXPECT_TRUE(ServeUntil(asked));
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(answeredBeforeHandled);

    // Only its own user may reach it.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
}

TEST_F(InstanceActivation, NobodyListeningMeansNoAnswerAndNoWait) {
    const QDeadlineTimer deadline(1000);
    EXPECT_FALSE(RequestInstanceActivation(path, 5000));
    EXPECT_FALSE(deadline.hasExpired());
}

TEST_F(InstanceActivation, ASocketLeftByACrashedInstanceIsReplacedAndTheLastOneIsRemoved) {
    {
        // A socket file whose owner ended without removing it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        ASSERT_TRUE(QFile::exists(path));
    }
    {
        InstanceActivationServer server(path);
        ASSERT_TRUE(server.Listen([&] { ++requests; }));
        auto asked =
            std::async(std::launch::async, [&] { return RequestInstanceActivation(path, 5000); });
        EXPECT_TRUE(ServeUntil(asked));
        EXPECT_EQ(requests, 1);
    }
    EXPECT_FALSE(QFile::exists(path));  // the instance that ends takes its socket along
}

TEST_F(InstanceActivation, AnythingButTheShowRequestIsIgnored) {
    InstanceActivationServer server(path);
    ASSERT_TRUE(server.Listen([&] { ++requests; }));
    for (const QByteArray& bytes :
         {QByteArray("hello\n"), QByteArray("show"), QByteArray("show\nshow\n"),
          QByteArray(200, 's'), QByteArray(5000, 's'), QByteArray("SHOW\n")}) {
        auto sent = std::async(std::launch::async, [&] { return SendRaw(path, bytes); });
        const QByteArray answer = ServeUntil(sent);
        // "show\nshow\n" is one request: the instance answers the first line and lets go.
        if (bytes.startsWith("show\n"))
            EXPECT_EQ(answer, "ok\n");
        else
            EXPECT_EQ(answer, "") << bytes.left(20).toStdString();
    }
    EXPECT_EQ(requests, 1);
}

TEST_F(InstanceActivation, AnotherUserIsTurnedAwayEvenWhereTheModesWouldLetItIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    // A folder anyone may enter and a socket anyone may write to: only the peer check is left.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    InstanceActivationServer server(path);
    ASSERT_TRUE(server.Listen([&] { ++requests; }));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    constexpr uid_t kNobody = 65534;
    auto stranger = std::async(std::launch::async, [&] { return AskAsUser(path, kNobody); });
    EXPECT_FALSE(ServeUntil(stranger));
    auto owner = std::async(std::launch::async, [&] { return AskAsUser(path, ::geteuid()); });
    EXPECT_TRUE(ServeUntil(owner));  // the same way in, from the socket's own user
    EXPECT_EQ(requests, 1);
}

TEST(InstanceActivationPath, OneSocketPerInstallFolderInTheUsersRuntimeFolder) {
    TempFolder runtime;
    ScopedEnvironment privateRuntime("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString a = InstanceActivationPath("/opt/nuv/a", "NuvClient");
    EXPECT_TRUE(a.startsWith(runtime.path() + "/NuvClient-")) << a.toStdString();
    EXPECT_TRUE(a.endsWith(".sock"));
    EXPECT_EQ(a, InstanceActivationPath("/opt/nuv/a/", "NuvClient"));
    EXPECT_NE(a, InstanceActivationPath("/opt/nuv/b", "NuvClient"));
}

}  // namespace
}  // namespace nuv::test
