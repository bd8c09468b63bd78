/*
 * Starts a dbus-daemon from a configuration written into the caller's folder and reads its address
 * from standard output; also provides the orderly shutdown that both helper classes use for their
 * child processes.
 */
#include "support/PrivateSessionBus.h"

#include <signal.h>

#include <QDir>

#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// No service directory is listed, so the bus has nothing to activate. The policy lets any client
// own any name, which the mocks and the keyring need.
QByteArray BusConfig(const QString& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket.toUtf8() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

QString StartPermissiveSessionBus(QProcess& bus, const QString& folder, QString& whyNot) {
    const QString config = QDir(folder).filePath(QStringLiteral("bus.conf"));
    WriteBytes(config, BusConfig(QDir(folder).filePath(QStringLiteral("bus"))));
    // The address is read from standard output, so error text must stay out of it. With --nofork
    // the daemon remains this QProcess's own child and can be ended through it.
    bus.setProcessChannelMode(QProcess::SeparateChannels);
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
               QStringLiteral("--print-address")});
    // The address comes once the bus listens.
    if (!bus.waitForStarted(5000) || !bus.waitForReadyRead(10000)) {
        whyNot = QStringLiteral("dbus-daemon did not start: ") +
                 QString::fromUtf8(bus.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(bus.readLine()).trimmed();
}

void EndProcess(QProcess& process) {
    // Must come before the kill: processId() is 0 for a process that is not running, and kill with
    // 0 would signal the test's whole process group.
    if (process.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace nuv::test
