#pragma once

#include <QProcess>
#include <QString>

namespace nuv::test {

// Starts `bus` as a dbus-daemon session bus that allows everything and activates nothing, its
// socket and configuration in `folder`, with the process's environment as set. Returns the
// bus's address, or an empty string with the reason in `whyNot`.
QString StartPermissiveSessionBus(QProcess& bus, const QString& folder, QString& whyNot);

// SIGTERM, then SIGKILL after 5 s: the end of a helper daemon of a test.
void EndProcess(QProcess& process);

}  // namespace nuv::test
