#pragma once

// What the remote-access dial tests share: the stand-in pppd's script of a call that comes
// up, a window that records the states it is told, and a wait that keeps the event loop
// turning.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include "tunnel/TunnelEvents.h"

namespace nuv::test {

inline const char* const kConnectedScript =
    "say Using interface ppp0\n"
    "say Connect: ppp0 <--> /dev/pts/3\n"
    "say CHAP authentication succeeded\n"
    "say local  IP address 10.0.0.5\n"
    "say remote IP address 10.0.0.1\n"
    "hold\n";

class RecordingWindow final : public TunnelEvents {
public:
    void OnRasDialEvent(int w, int l) override { events << QStringLiteral("%1/%2").arg(w).arg(l); }
    void OnOvpnEvent(int, int) override {}
    QStringList events;
};

// Runs the event loop until `done` holds; generous for a loaded machine.
template <typename Pred>
bool WaitFor(Pred done, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

}  // namespace nuv::test
