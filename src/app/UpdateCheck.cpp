#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "platform/ProcessList.h"
#include "platform/ProgramLauncher.h"
#include "update/UpdateHandOff.h"
#include "update/VersionCheck.h"

namespace nuv {

void CTarvoClientDlg::CheckForUpdate(const QString& commandLine) {
    // Without a web client there is nothing to ask; every failed request is an empty answer.
    const QString answer = s_.web ? RequestCurrentVersion(*s_.web) : QString();
    if (!IsNewerVersion(answer, OwnClientVersion())) return;
    WriteLog(QStringLiteral("업데이트 있음"));
    // An updater that is already running waits for this client to end; a second one would
    // fight it over the same files.
    const bool updaterRunning = s_.processes && s_.processes->AnyNameContains(UpdaterProcessName());
    if (!updaterRunning) {
        s_.launcher->StartDetached(InstallFile(QStringLiteral("NuvUpdate")),
                                   UpdaterArguments(commandLine));
        s_.tray->Remove();
    }
    ExitProgram();
}

}  // namespace nuv
