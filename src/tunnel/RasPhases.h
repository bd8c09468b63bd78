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

// What one line of xl2tpd's output tells about an L2TP call.
struct Xl2tpdLineFacts {
    bool listening = false;  // its control pipe takes calls from now on
    int rasError = 0;        // the call ended: the remote-access code of why; 0 for none
};

Xl2tpdLineFacts ReadXl2tpdLine(const QString& line);

// The remote-access error code for a pppd that ended with `exitStatus` before the connection
// was up. One table; unknown statuses give kErrorFromDevice.
int RasErrorForPppdExit(int exitStatus);

}  // namespace nuv
