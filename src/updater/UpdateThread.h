#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace nuv {

class ProgramLauncher;
class UpdateRun;

// The update thread's work: the run, a pause of 1.5 s so the outcome can be read, the restart
// of NuvClient with the arguments NuvUpdate was given (after every outcome, failures
// included), then the request to close the window.
struct UpdateThreadJob {
    UpdateRun& run;
    ProgramLauncher& launcher;
    QString installFolder;
    QStringList clientArguments;
    std::function<void(int ms)> sleep;
    std::function<void()> requestClose;

    void operator()() const;
};

}  // namespace nuv
