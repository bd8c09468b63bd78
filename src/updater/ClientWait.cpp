#include "updater/ClientWait.h"

#include "platform/ProcessList.h"

namespace nuv {

bool WaitForClientToEnd(const ProcessList& processes, const QString& clientProgram,
                        const std::function<void(int ms)>& sleep) {
    for (int attempt = 0; attempt <= 100; ++attempt) {
        const bool running = processes.AnyRuns(clientProgram);
        // Also after the last look, so the update starts some time after the client was gone.
        sleep(300);
        if (!running) return true;
    }
    return false;
}

}  // namespace nuv
