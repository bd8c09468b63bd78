#include "tunnel/RasLinkWatcher.h"

namespace nuv {

RasLinkWatcher::RasLinkWatcher(RasLayer& layer, RasHandle handle, Hooks hooks)
    : layer_(layer), handle_(handle), hooks_(std::move(hooks)), thread_([this] { Run(); }) {}

RasLinkWatcher::~RasLinkWatcher() {
    stop_ = true;
    event_->Set();
    thread_.join();
}

void RasLinkWatcher::Run() {
    while (!stop_ && hooks_.tunnelConnected()) {
        layer_.ConnectionNotification(handle_, event_);
        event_->Wait();
        if (stop_) break;
        QList<RasConnInfo> active;
        int count = 0;
        layer_.EnumConnections(1, &active, &count);
        if (!hooks_.loggingOut() && count == 0) {
            hooks_.postLinkLost();
            break;
        }
        // A connection that is gone has nothing more to report; asking again would only wake
        // the thread at once, over and over.
        RasConnStatus status;
        if (layer_.GetConnectStatus(handle_, &status) != ras::kSuccess ||
            status.state == ras::kDisconnected)
            break;
    }
    finished_ = true;
}

}  // namespace nuv
