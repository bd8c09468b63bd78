// logind's sleep signal from python3-dbusmock's logind template on a private system bus that
// the test starts; the machine's own bus is never touched.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "platform/SleepWatch.h"

namespace nuv::test {
namespace {

// dbus-python and python3-dbusmock are Debian's packages, for Debian's Python.
QString Python() {
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow send_type="signal"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// A system bus of the test's own with a mock logind on it; the address goes into this
// process's environment before Qt first asks for the system bus.
class PrivateLogind {
public:
    PrivateLogind() {
        const QString socket = folder_.filePath(QStringLiteral("bus"));
        QFile config(folder_.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write(QString::fromLatin1(kBusConfig).arg(socket).toUtf8());
        config.close();
        address_ = QStringLiteral("unix:path=") + socket;
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config.fileName()});
        if (!PumpUntil([&] { return QFile::exists(socket); }, 10000)) return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        logind_.setProcessEnvironment(env);
        logind_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        logind_.start(Python(),
                      {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                       QStringLiteral("--template"), QStringLiteral("logind")});
        ready_ = PumpUntil([&] { return Call(QStringLiteral("bus.name_has_owner("
                                                            "'org.freedesktop.login1')")); },
                           20000);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    }
    ~PrivateLogind() {
        for (QProcess* p : {&logind_, &bus_}) {
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(2000);
        }
    }
    bool Ready() const { return ready_; }

    // The mock sends PrepareForSleep with that D-Bus signature and Python arguments.
    bool Emit(const QString& signature, const QString& arguments) {
        return Call(QStringLiteral("bus.get_object('org.freedesktop.login1', "
                                   "'/org/freedesktop/login1').EmitSignal("
                                   "'org.freedesktop.login1.Manager', 'PrepareForSleep', '%1', "
                                   "%2, dbus_interface='org.freedesktop.DBus.Mock')")
                        .arg(signature, arguments));
    }

private:
    // One statement of dbus-python against the private bus; true when it returned true or
    // nothing.
    bool Call(const QString& statement) {
        QProcess python;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        python.setProcessEnvironment(env);
        python.start(Python(),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, dbus\nbus = dbus.SystemBus()\n"
                                     "sys.exit(0 if (%1) in (None, True) else 1)")
                          .arg(statement)});
        return python.waitForFinished(10000) && python.exitStatus() == QProcess::NormalExit &&
               python.exitCode() == 0;
    }

    QTemporaryDir folder_;
    QString address_;
    QProcess bus_, logind_;
    bool ready_ = false;
};

TEST(SleepWatch, OnlyAWellFormedWakeUpAsksForACheck) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
        QProcess::execute(Python(), {QStringLiteral("-c"),
                                                      QStringLiteral("import dbusmock")}) != 0)
        GTEST_SKIP() << "needs dbus-daemon and python3-dbusmock";
    PrivateLogind logind;
    ASSERT_TRUE(logind.Ready()) << "no mock logind on the private bus";

    int checks = 0;
    SleepWatch watch;
    ASSERT_TRUE(watch.Start([&] { ++checks; }));
    // Going to sleep, then signals of the right name with the wrong arguments.
    ASSERT_TRUE(logind.Emit(QStringLiteral("b"), QStringLiteral("[True]")));
    ASSERT_TRUE(logind.Emit(QStringLiteral("s"), QStringLiteral("['false']")));
    ASSERT_TRUE(logind.Emit(QStringLiteral("bb"), QStringLiteral("[False, False]")));
    ASSERT_TRUE(logind.Emit(QStringLiteral(""), QStringLiteral("[]")));
    // The wake-up, after them on the same connection, so it arrives last.
    ASSERT_TRUE(logind.Emit(QStringLiteral("b"), QStringLiteral("[False]")));
    ASSERT_TRUE(PumpUntil([&] { return checks > 0; }, 10000)) << "the wake-up went unheard";
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(checks, 1);
}

}  // namespace
}  // namespace nuv::test
