#pragma once

#include <QString>
#include <functional>

namespace nuv {

class ProcessList;

// Waits for NuvClient to end before any file is touched: up to 101 looks at the process list,
// each followed by a 300 ms sleep (the last one too), about 30 s in all. Only this user's run
// of `clientProgram`, the install folder's NuvClient, is waited for. True when it was not
// seen, false when it was still running at the last look. The sleep is injected so tests need
// not wait.
bool WaitForClientToEnd(const ProcessList& processes, const QString& clientProgram,
                        const std::function<void(int ms)>& sleep);

}  // namespace nuv
