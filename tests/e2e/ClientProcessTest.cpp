#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <functional>

#include "platform/TextCodec.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// Waits for a condition that another process makes true; fails after `ms`.
bool WaitFor(const std::function<bool()>& condition, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

class ClientProcess : public ::testing::Test {
protected:
    void StartClient(QProcess& process, const QStringList& arguments = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NUV_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", home.file("config"));
        process.setProcessEnvironment(env);
        process.start(NUV_CLIENT_BINARY, arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    QString Log() const {
        const QString day = QDate::currentDate().toString("yyyyMMdd");
        return AnsiToWide(ReadBytes(home.file("log/NuvClient" + day + ".txt")));
    }

    TempFolder home;
};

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
    EXPECT_TRUE(QRegularExpression("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\\t프로그램 시작\\r\\n$")
                    .match(Log())
                    .hasMatch())
        << Log().toStdString();

    QProcess second;
    StartClient(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                    .contains("이미 실행중 입니다.\n트레이 아이콘을 확인하여 주십시오."));
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(Log().endsWith("\t프로그램 종료\r\n")) << Log().toStdString();
    EXPECT_EQ(Log().count("프로그램 시작"), 1);
}

}  // namespace
}  // namespace nuv::test
