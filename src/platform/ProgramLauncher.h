#pragma once

#include <QString>
#include <QStringList>

namespace nuv {

// Starts outside programs (viewer, browser, updater) detached, with an argument list and
// never through a shell.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;
};

class DetachedProcessLauncher final : public ProgramLauncher {
public:
    bool StartDetached(const QString& program, const QStringList& arguments) override;
};

}  // namespace nuv
