#pragma once

#include <sys/types.h>

#include <QString>
#include <vector>

namespace nuv {

// The processes that run the program at `programPath`: its executable is that file, or (for a
// script started through its interpreter) the command line names it first or second. Only
// this install folder's program counts, so an OpenVPN of another installation or user is
// left alone. Reads /proc; processes that cannot be inspected do not count.
std::vector<pid_t> ProcessesRunning(const QString& programPath,
                                    const QString& procRoot = QStringLiteral("/proc"));

}  // namespace nuv
