#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace nuv {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the GUI thread (through a self-pipe), so a
// session logout or a service manager ends the program through its normal exit sequence.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void()> onTerminate);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void()> onTerminate_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace nuv
