/*
 * Carries out the job's steps in order on the calling thread, without looking at Run's outcome.
 */
#include "updater/UpdateThread.h"

#include "platform/ProgramLauncher.h"
#include "updater/UpdateRun.h"

namespace nuv {

void UpdateThreadJob::operator()() const {
    run.Run();
    sleep(1500);
    launcher.StartDetached(installFolder + QStringLiteral("/NuvClient"), clientArguments);
    requestClose();
}

}  // namespace nuv
