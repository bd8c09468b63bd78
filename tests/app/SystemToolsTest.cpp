/*
 * Checks which desktop program is chosen for each tool button, depending on what is installed.
 * FakePath fills a temporary folder with small executable files and searches only that folder, so
 * the programs of the real machine have no influence. FindSystemTool gets this finder, and
 * Describe turns its result into a short text to compare with the table. Nothing found is ever
 * started.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "app/OptionView.h"
#include "app/SystemTools.h"
#include "platform/ProgramFinder.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

using namespace option_ids;

// A PATH of one folder holding executable files of these names.
class FakePath {
public:
    // The owner's execute permission is what makes a file count as a program; its content plays no
    // part.
    explicit FakePath(const QStringList& programs) {
        for (const QString& name : programs) {
            WriteBytes(folder.file(name), "#!/bin/sh\n");
            QFile::setPermissions(folder.file(name), QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    QString Path(const QString& name) const { return folder.file(name); }
    TempFolder folder;
    // Declared after folder on purpose: members are initialised in this order, and the finder
    // needs the folder's path.
    PathProgramFinder finder{{folder.path()}};
};

// "program arguments…" with the folder left out, or "-" for no tool.
QString Describe(const std::optional<SystemTool>& tool, const FakePath& path) {
    if (!tool) return QStringLiteral("-");
    QStringList words{tool->program};
    words << tool->arguments;
    // The folder is cut out of the whole line, arguments included, so a full path to konsole reads
    // as plain konsole and the table needs no temporary paths.
    return words.join(u' ').replace(path.folder.path() + u'/', QString());
}

TEST(SystemTools, TheFirstInstalledDesktopProgramStandsInForEachTool) {
    // Rows with several candidates fix the preference, whatever the order in the list:
    // nm-connection-editor wins over gnome-control-center, firewall-config over gufw, and
    // systemdgenie over a terminal running systemctl. Each terminal has its own way to take a
    // command: konsole uses -e, gnome-terminal uses --, xfce4-terminal uses -x and kitty takes it
    // directly.
    const struct {
        QStringList installed;
        const char *network, *firewall, *services, *console;
    } cases[] = {
        {{}, "-", "-", "-", "-"},
        {{"gnome-control-center", "nm-connection-editor", "gufw", "firewall-config"},
         "nm-connection-editor",
         "firewall-config",
         "-",
         "-"},
        {{"gnome-control-center", "gufw"}, "gnome-control-center network", "gufw", "-", "-"},
        {{"kcmshell6", "konsole", "systemctl"},
         "kcmshell6 kcm_networkmanagement",
         "-",
         "konsole -e systemctl list-units --type=service",
         "konsole"},
        {{"x-terminal-emulator", "xterm", "systemctl", "systemdgenie"},
         "-",
         "-",
         "systemdgenie",
         "x-terminal-emulator"},
        {{"gnome-terminal", "systemctl"},
         "-",
         "-",
         "gnome-terminal -- systemctl list-units --type=service",
         "gnome-terminal"},
        {{"xfce4-terminal", "systemctl"},
         "-",
         "-",
         "xfce4-terminal -x systemctl list-units --type=service",
         "xfce4-terminal"},
        // lxterminal takes a command only as one text: the list needs another terminal.
        {{"lxterminal", "systemctl"}, "-", "-", "-", "lxterminal"},
        {{"lxterminal", "kitty", "systemctl"},
         "-",
         "-",
         "kitty systemctl list-units --type=service",
         "lxterminal"},
        {{"xterm"}, "-", "-", "-", "xterm"},  // no systemd: no service list
    };
    for (const auto& c : cases) {
        // A new folder for each row, so programs of an earlier row cannot be found.
        FakePath path(c.installed);
        const std::string installed = c.installed.join(u',').toStdString();
        EXPECT_EQ(Describe(FindSystemTool(kNetworkButton, path.finder), path), c.network)
            << installed;
        EXPECT_EQ(Describe(FindSystemTool(kFirewallButton, path.finder), path), c.firewall)
            << installed;
        EXPECT_EQ(Describe(FindSystemTool(kServicesButton, path.finder), path), c.services)
            << installed;
        EXPECT_EQ(Describe(FindSystemTool(kConsoleButton, path.finder), path), c.console)
            << installed;
        // No set of installed programs offers a tool for the registry button.
        EXPECT_EQ(FindSystemTool(kRegistryButton, path.finder), std::nullopt) << installed;
    }
}

TEST(SystemTools, ToolsStartByTheirFullPathAndOnlyWhenExecutable) {
    FakePath path({"nm-connection-editor", "xterm"});
    // The result carries the full path, so starting it does not depend on another search of PATH.
    EXPECT_EQ(FindSystemTool(kNetworkButton, path.finder),
              (SystemTool{path.Path("nm-connection-editor"), {}}));
    // A file that may not be run is not a program.
    QFile::setPermissions(path.Path("xterm"), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(FindSystemTool(kConsoleButton, path.finder), std::nullopt);
    // Names never reach outside the folders searched.
    EXPECT_EQ(path.finder.Find("../" + path.folder.path().section(u'/', -1) + "/xterm"), "");
}

}  // namespace
}  // namespace nuv::test
