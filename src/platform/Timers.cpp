/*
 * Keeps a QTimer per id in a map, made on the first start and kept after a stop for reuse.
 */
#include "platform/Timers.h"

#include <QTimer>

namespace nuv {

QtTimers::QtTimers(std::function<void(int)> onTimer) : onTimer_(std::move(onTimer)) {}

QtTimers::~QtTimers() = default;

void QtTimers::Start(int id, int milliseconds) {
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        // Connected only when the timer is made; connecting on every start would call onTimer_
        // several times per expiry.
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] { onTimer_(id); });
    }
    timer->start(milliseconds);
}

void QtTimers::Stop(int id) {
    if (auto it = timers_.find(id); it != timers_.end()) it->second->stop();
}

bool QtTimers::IsRunning(int id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

}  // namespace nuv
