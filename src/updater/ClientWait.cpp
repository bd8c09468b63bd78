#include "updater/ClientWait.h"

#include <QString>

#include "platform/ProcessList.h"

namespace nuv {

bool WaitForClientToEnd(const ProcessList& processes, const std::function<void(int ms)>& sleep) {
    for (int attempt = 0; attempt <= 100; ++attempt) {
        const bool running = processes.AnyNamed(QStringLiteral("NuvClient"));
        // Also after the last look, so the update starts some time after the client was gone.
        sleep(300);
        if (!running) return true;
    }
    return false;
}

}  // namespace nuv
