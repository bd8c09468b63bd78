#include "app/SystemTools.h"

#include <cstddef>
#include <initializer_list>

#include "app/OptionView.h"
#include "platform/ProgramFinder.h"

namespace nuv {
namespace {

using namespace option_ids;

struct Candidate {
    const char* program;
    std::initializer_list<const char*> arguments;
};

// Network connections: NetworkManager's connection editor, else the network page of the
// desktop's settings.
constexpr Candidate kNetworkTools[] = {
    {"nm-connection-editor", {}},
    {"gnome-control-center", {"network"}},
    {"kcmshell6", {"kcm_networkmanagement"}},
    {"kcmshell5", {"kcm_networkmanagement"}},
    {"cinnamon-settings", {"network"}},
};

// Firewall settings: the windows of firewalld and of ufw.
constexpr Candidate kFirewallTools[] = {
    {"firewall-config", {}},
    {"gufw", {}},
};

// A graphical service manager, where one is installed.
constexpr Candidate kServiceManagers[] = {
    {"systemdgenie", {}},
};

// Terminals, the distribution's choice first. `runOption` starts a program given as separate
// arguments after it ("" when the program follows directly); nullptr where the terminal only
// takes a command as one text, which it would split by its own rules.
struct Terminal {
    const char* program;
    const char* runOption;
};
constexpr Terminal kTerminals[] = {
    {"x-terminal-emulator", "-e"},  // Debian's alternative: -e takes the rest as the command
    {"gnome-terminal", "--"},
    {"konsole", "-e"},
    {"xfce4-terminal", "-x"},
    {"mate-terminal", "-x"},
    {"lxterminal", nullptr},
    {"qterminal", nullptr},
    {"tilix", nullptr},
    {"terminator", "-x"},
    {"alacritty", "-e"},
    {"kitty", ""},
    {"foot", ""},
    {"xterm", "-e"},
};

template <std::size_t N>
std::optional<SystemTool> FirstInstalled(const Candidate (&candidates)[N],
                                         const ProgramFinder& programs) {
    for (const Candidate& candidate : candidates) {
        const QString path = programs.Find(QString::fromLatin1(candidate.program));
        if (path.isEmpty()) continue;
        SystemTool tool{path, {}};
        for (const char* argument : candidate.arguments)
            tool.arguments << QString::fromLatin1(argument);
        return tool;
    }
    return std::nullopt;
}

std::optional<SystemTool> PlainTerminal(const ProgramFinder& programs) {
    for (const auto& terminal : kTerminals) {
        const QString path = programs.Find(QString::fromLatin1(terminal.program));
        if (!path.isEmpty()) return SystemTool{path, {}};
    }
    return std::nullopt;
}

// A terminal that runs `command`; the list pages itself (systemctl starts its pager on a
// terminal), so the window stays until the subscriber closes it.
std::optional<SystemTool> TerminalRunning(const ProgramFinder& programs,
                                          const QStringList& command) {
    for (const auto& terminal : kTerminals) {
        if (!terminal.runOption) continue;
        const QString path = programs.Find(QString::fromLatin1(terminal.program));
        if (path.isEmpty()) continue;
        SystemTool tool{path, {}};
        if (*terminal.runOption) tool.arguments << QString::fromLatin1(terminal.runOption);
        tool.arguments << command;
        return tool;
    }
    return std::nullopt;
}

std::optional<SystemTool> ServiceList(const ProgramFinder& programs) {
    if (auto manager = FirstInstalled(kServiceManagers, programs)) return manager;
    const QString systemctl = programs.Find(QStringLiteral("systemctl"));
    if (systemctl.isEmpty()) return std::nullopt;
    return TerminalRunning(
        programs, {systemctl, QStringLiteral("list-units"), QStringLiteral("--type=service")});
}

}  // namespace

std::optional<SystemTool> FindSystemTool(int buttonId, const ProgramFinder& programs) {
    switch (buttonId) {
        case kNetworkButton:
            return FirstInstalled(kNetworkTools, programs);
        case kFirewallButton:
            return FirstInstalled(kFirewallTools, programs);
        case kServicesButton:
            return ServiceList(programs);
        case kConsoleButton:
            return PlainTerminal(programs);
        default:
            return std::nullopt;  // the registry editor and anything else
    }
}

}  // namespace nuv
