/*
 * Checks for and installs the tunnel device by running the install folder's device tool and
 * searching its printed text; the exit status is not consulted. Checking runs the tool directly,
 * while installing and updating share one path that first downloads the driver files.
 */
#include "tunnel/DevconTap.h"

#include <QSysInfo>

#include "tunnel/TapFileDownload.h"

namespace nuv {
namespace {

const QString kHardwareId = QStringLiteral("tap0901");

}  // namespace

bool MachineIs64Bit() {
    // Asks about the running machine's CPU, not the build's target; other 64-bit CPUs such as
    // arm64 give false.
    return QSysInfo::currentCpuArchitecture() == QStringLiteral("x86_64");
}

DevconTap::DevconTap(DevconTapSetup setup) : setup_(std::move(setup)) {}

QString DevconTap::ToolPath() const {
    return setup_.installFolder +
           (setup_.is64Bit ? QStringLiteral("/devcon64") : QStringLiteral("/devcon"));
}

QString DevconTap::Architecture() const {
    return setup_.is64Bit ? QStringLiteral("x64") : QStringLiteral("x86");
}

QString DevconTap::InfPath() const {
    return setup_.installFolder + QStringLiteral("/OemWin2k.inf");
}

ConsoleOutput DevconTap::RunAndCapture(const QStringList& arguments) const {
    return CaptureConsoleOutput(ToolPath(), arguments, setup_.toolTimeoutMs);
}

bool DevconTap::IsTapInstalled() {
    const ConsoleOutput run = RunAndCapture({QStringLiteral("find"), kHardwareId});
    return run.started && !run.output.contains(QStringLiteral("No matching devices found."));
}

bool DevconTap::InstallTap() {
    return RunDriverCommand(QStringLiteral("install"));
}

bool DevconTap::UpdateTap() {
    return RunDriverCommand(QStringLiteral("update"));
}

bool DevconTap::RunDriverCommand(const QString& command) {
    // The download comes first because the tool refuses to install when it cannot read the inf
    // file.
    if (!DownloadDriverFiles()) return false;
    const ConsoleOutput run = RunAndCapture({command, InfPath(), kHardwareId});
    return run.started && run.output.contains(QStringLiteral("successfully"));
}

bool DevconTap::DownloadDriverFiles() {
    if (!setup_.downloads) return false;
    // A negative result is failure; zero still counts as success.
    return setup_.downloads->RunDownload(TapFileListUrl(setup_.webHost),
                                         TapFileListBody(Architecture())) >= 0;
}

}  // namespace nuv
