/*
 * Waits by running a nested event loop that a single-shot timer ends.
 */
#include "platform/MessagePump.h"

#include <QEventLoop>
#include <QTimer>

namespace nuv {

void EventLoopPump::Pump(int milliseconds) {
    if (milliseconds <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace nuv
