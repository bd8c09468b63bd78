#pragma once

#include <QString>
#include <QStringList>

#include "platform/CommandRunner.h"
#include "tunnel/TapAdapter.h"

namespace nuv {

class TapDownloadWindow;

// What the TUN device check needs from the rest of the client.
struct DevconTapSetup {
    QString installFolder;
    QString webHost;                         // for the driver-file list
    bool is64Bit = false;                    // MachineIs64Bit() in the program
    TapDownloadWindow* downloads = nullptr;  // none: installing and updating fail
    int toolTimeoutMs = 5 * 60 * 1000;       // an installation may take minutes
};

// x86_64 machines use the 64-bit device tool "devcon64" and the architecture "x64".
bool MachineIs64Bit();

// The OpenVPN tunnel's device, checked and installed with the install folder's device tool
// (devcon, or devcon64 on 64-bit machines) after the driver files were downloaded. The tool's
// printed texts decide, as they did for the TAP driver.
class DevconTap final : public TapAdapter {
public:
    explicit DevconTap(DevconTapSetup setup);

    // "find tap0901": installed unless the tool did not run or printed "No matching devices
    // found.".
    bool IsTapInstalled() override;
    // Downloads the driver files, then "install <inf> tap0901"; success when the tool printed
    // "successfully".
    bool InstallTap() override;
    // The same with "update <inf> tap0901".
    bool UpdateTap() override;

    // Runs the device tool with `arguments` and reads all it prints. Blocks the caller, with
    // no events dispatched, until the tool ends or its time limit passes.
    ConsoleOutput RunAndCapture(const QStringList& arguments) const;

    QString ToolPath() const;
    QString Architecture() const;  // "x64" or "x86"
    QString InfPath() const;       // the driver description the tool installs from

private:
    bool DownloadDriverFiles();
    bool RunDriverCommand(const QString& command);

    DevconTapSetup setup_;
};

}  // namespace nuv
