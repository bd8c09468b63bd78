#pragma once

#include <QList>
#include <QString>

namespace nuv {

// What one line of pppd's output tells about a dial: the connection states it reaches, in
// order, and the facts it carries. pppd has no line for the start of authentication, so the
// line that reports the link (Connect: pppN <--> ...) also starts authentication.
struct PppdLineFacts {
    QList<int> states;
    QString interfaceName;  // "Using interface ppp0"
    QString localAddress;   // "local  IP address 10.0.0.5"
};

PppdLineFacts ReadPppdLine(const QString& line);

// The remote-access error code for a pppd that ended with `exitStatus` before the connection
// was up. One table; unknown statuses give kErrorFromDevice.
int RasErrorForPppdExit(int exitStatus);

}  // namespace nuv
