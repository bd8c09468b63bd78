#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nuv {

class ProgramFinder;

// A desktop program that stands in for one of the system tools the options window offers.
struct SystemTool {
    QString program;  // the full path that was found
    QStringList arguments;

    bool operator==(const SystemTool&) const = default;
};

// The tool behind a system-tool button of the options window (network connections, firewall
// settings, service list, terminal), the first of the known desktop programs that is
// installed; none when no known program is, and always none for the registry editor, which
// Linux does not have.
std::optional<SystemTool> FindSystemTool(int buttonId, const ProgramFinder& programs);

}  // namespace nuv
