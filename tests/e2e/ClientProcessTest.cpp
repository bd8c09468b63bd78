/*
 * Starts the real client program as a separate process and watches it from outside: its settings
 * file, log, standard error, exit code and socket. Every test has its own home and runtime folder,
 * so a client running on the same machine is not disturbed. The tests cover a first start, a
 * second start beside it, and the end on SIGTERM. In the last one the test itself plays the
 * running instance, to see in which order the second start acts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <functional>

#include "platform/InstanceActivation.h"
#include "platform/SingleInstanceLock.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// Waits for a condition that another process makes true; fails after `ms`.
bool WaitFor(const std::function<bool()>& condition, int ms = 15000) {
    // The condition is tried before the deadline is looked at, so it is checked at least once,
    // even with 0 ms.
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        // Only sleeps and processes no Qt events, so it suits conditions met by another process,
        // not ones that need a handler in this one.
        QThread::msleep(20);
    }
    return true;
}

class ClientProcess : public ::testing::Test {
protected:
    void StartClient(QProcess& process, const QStringList& arguments = {}) {
        // Starts from the test's own environment and replaces only what must differ. The offscreen
        // platform lets the windows open without a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NUV_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", home.file("config"));
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        process.setProcessEnvironment(env);
        process.start(NUV_CLIENT_BINARY, arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    QString Log() const {
        const QString day = QDate::currentDate().toString("yyyyMMdd");
        // The log is not UTF-8, so it is decoded before it is compared with Korean text.
        return AnsiToWide(ReadBytes(home.file("log/NuvClient" + day + ".txt")));
    }

    // The clients' runtime folder, private like the session's: the second-start socket lives
    // there.
    TempFolder runtime;
    TempFolder home;
    QString ActivationSocket() const {
        // The path depends on XDG_RUNTIME_DIR, which StartClient sets only for the child. The test
        // has to use the same value while it works the path out, or it would look in another
        // folder.
        ScopedEnvironment sameRuntime("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        return InstanceActivationPath(home.path(), "NuvClient");
    }
};

// The exact bytes of a new settings file, including the order of keys and the CRLF line ends. The
// tests wait for its last line as the sign that the file is complete.
const QByteArray kCreationDefaults =
    "[Option]\r\nRedialSeconds=30\r\nRedialOnLinkFailure=1\r\nBootStart=0\r\nUseHotKey=0\r\n"
    "HotKey=80\r\n[Entry]\r\nServiceType=1\r\nIsPPTP=1\r\nPharamSave=0\r\nID=\r\nSERVER=\r\n"
    "LastUsedIP=\r\nCheckedIP=\r\nIsAutoChange=0\r\nAutoChangeSec=300\r\n";

TEST_F(ClientProcess, RunsAsOneInstanceAndEndsCleanlyOnSigterm) {
    QProcess first;
    StartClient(first);
    // The settings file is complete once start-up has loaded it, after the first log line.
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(home.file("NUVClientSetup.ini")).endsWith("AutoChangeSec=300\r\n"); }))
        << Log().toStdString();
    EXPECT_EQ(ReadBytes(home.file("NUVClientSetup.ini")), kCreationDefaults);
    // Anchored at both ends, so the log must hold this one line and nothing else.
    EXPECT_TRUE(QRegularExpression("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\\t프로그램 시작\\r\\n$")
                    .match(Log())
                    .hasMatch())
        << Log().toStdString();

    QProcess second;
    // It has the same home folder as the first, which is what makes it a second start.
    StartClient(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                    .contains("이미 실행중 입니다.\n트레이 아이콘을 확인하여 주십시오."));
    // The second start must not end or replace the first.
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(Log().endsWith("\t프로그램 종료\r\n")) << Log().toStdString();
    // Still one start line after both processes: the second start did not write its own.
    EXPECT_EQ(Log().count("프로그램 시작"), 1);
}

TEST_F(ClientProcess, TheRunningInstanceAnswersASecondStartOnItsPrivateSocket) {
    QProcess client;
    StartClient(client);
    ASSERT_TRUE(WaitFor([&] {
        return ReadBytes(home.file("NUVClientSetup.ini")).endsWith("AutoChangeSec=300\r\n");
    })) << Log().toStdString();
    const QString socket = ActivationSocket();
    // Confirms that the path lies in the test's runtime folder before anything connects to it.
    ASSERT_TRUE(socket.startsWith(runtime.path() + '/')) << socket.toStdString();
    // It listens from the end of its start-up; the login window is up by then.
    EXPECT_TRUE(WaitFor([&] { return RequestInstanceActivation(socket, 2000); }));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socket).constData(), &info), 0);
    // Keeps the bits for group and others, which must all be clear: 0600 & 077 is 0, while 0755 &
    // 077 would be 055.
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
    EXPECT_EQ(client.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    ASSERT_TRUE(client.waitForFinished(15000));
    EXPECT_EQ(client.exitCode(), 0);
    // A clean end also removes the socket file.
    EXPECT_FALSE(QFile::exists(socket));
}

TEST_F(ClientProcess, ASecondStartAsksForTheWindowBeforeItSaysSoAndEnds) {
    // This test holds the install folder's lock and socket as the running instance would.
    SingleInstanceLock lock(home.file("NuvClient.lock"));
    ASSERT_EQ(lock.Acquire(), SingleInstanceLock::Result::Acquired);
    InstanceActivationServer running(ActivationSocket());
    QProcess second;
    QByteArray errorsAtRequest;
    int requests = 0;
    // Runs at the moment the request arrives and takes what the second start has printed so far.
    // This captures the order of the two steps, which could not be told from the output after the
    // process has ended.
    ASSERT_TRUE(running.Listen([&] {
        ++requests;
        errorsAtRequest = second.readAllStandardError();
    }));

    StartClient(second);
    QDeadlineTimer deadline(15000);
    // Two things must advance in turn: events, so that this test's socket answers, and the
    // process, whose end is noticed in the short wait. Waiting for the process alone would leave
    // its request unanswered.
    while (second.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        second.waitForFinished(10);
    }
    ASSERT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(requests, 1);
    const QString message = "이미 실행중 입니다.\n트레이 아이콘을 확인하여 주십시오.";
    EXPECT_FALSE(QString::fromUtf8(errorsAtRequest).contains(message));
    // Reading removes the text from the process's buffer, so the part taken in the handler is put
    // in front of the rest.
    EXPECT_TRUE(
        QString::fromUtf8(errorsAtRequest + second.readAllStandardError()).contains(message));
    EXPECT_FALSE(QFile::exists(home.file("log")));  // it started nothing of its own
}

}  // namespace
}  // namespace nuv::test
