#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "tunnel/RasLayer.h"

namespace nuv {

// Watches an up remote-access connection from a thread of its own and reports, once, that the
// link is gone. It only reads flags and posts; everything else happens on the GUI thread.
class RasLinkWatcher {
public:
    struct Hooks {
        std::function<bool()> tunnelConnected;  // read from the watcher's thread
        std::function<bool()> loggingOut;       // read from the watcher's thread
        std::function<void()> postLinkLost;     // must only queue the link-lost notice
    };

    // Starts watching `handle` at once.
    RasLinkWatcher(RasLayer& layer, RasHandle handle, Hooks hooks);
    // Wakes the thread and waits for it; it posts nothing after that.
    ~RasLinkWatcher();

    RasLinkWatcher(const RasLinkWatcher&) = delete;
    RasLinkWatcher& operator=(const RasLinkWatcher&) = delete;

    bool Finished() const { return finished_; }

private:
    void Run();

    RasLayer& layer_;
    RasHandle handle_;
    Hooks hooks_;
    // "RasNotification": the auto-reset event the layer signals when the connection ends.
    std::shared_ptr<RasNotificationEvent> event_ = std::make_shared<RasNotificationEvent>();
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace nuv
