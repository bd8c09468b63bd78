#include <QFileInfo>

#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "platform/ProcessList.h"
#include "platform/ProgramLauncher.h"
#include "update/MoveJournal.h"
#include "update/UpdateHandOff.h"
#include "update/VersionCheck.h"

namespace nuv {
namespace {

// An update whose moves were cut short. A record that the updater could not remove would
// send every start to the updater, so a folder the updater cannot write does not count.
bool UnfinishedUpdate(const QString& installFolder) {
    return MoveJournal(installFolder).Exists() && QFileInfo(installFolder).isWritable();
}

}  // namespace

void CTarvoClientDlg::CheckForUpdate(const QString& commandLine) {
    // An update killed between its moves left old and new programs side by side; the updater
    // finishes it from its record before this client runs on them.
    if (!UnfinishedUpdate(s_.installFolder)) {
        // Without a web client there is nothing to ask; every failed request is an empty answer.
        const QString answer = s_.web ? RequestCurrentVersion(*s_.web) : QString();
        if (!IsNewerVersion(answer, OwnClientVersion())) return;
    }
    WriteLog(QStringLiteral("업데이트 있음"));
    // An updater that is already running waits for this client to end; a second one would
    // fight it over the same files. Only this user's run of this install's updater counts.
    const QString updater = InstallFile(QStringLiteral("NuvUpdate"));
    const bool updaterRunning = s_.processes && s_.processes->AnyRuns(updater);
    if (!updaterRunning) {
        s_.launcher->StartDetached(updater, UpdaterArguments(commandLine));
        s_.tray->Remove();
    }
    ExitProgram();
}

}  // namespace nuv
