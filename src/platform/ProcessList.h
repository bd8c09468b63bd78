#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QString>

namespace nuv {

// The running programs of this program's user, looked at by the file each one runs.
class ProcessList {
public:
    virtual ~ProcessList() = default;
    // Some process of this user runs the program file `program`: the very file (the same
    // device and inode), or the file that lay at that path when the process started and has
    // since been replaced or removed. Another user's process, and a program of the same name
    // anywhere else, do not count: another user's client or updater works on its own files,
    // and a program merely named like ours could otherwise hold ours up or stop it for ever.
    virtual bool AnyRuns(const QString& program) const = 0;
};

// Reads /proc: a process's user is the real uid in /proc/<pid>/status, the file it runs is
// /proc/<pid>/exe. A process that has exited counts as ended even while its parent has not
// collected it (a zombie). A folder that cannot be listed counts as no process at all.
class ProcFsProcessList final : public ProcessList {
public:
    explicit ProcFsProcessList(QString procRoot = QStringLiteral("/proc"), uid_t user = ::getuid())
        : procRoot_(std::move(procRoot)), user_(user) {}
    bool AnyRuns(const QString& program) const override;

private:
    bool OfThisUser(const QString& pidFolder) const;

    QString procRoot_;
    uid_t user_;
};

}  // namespace nuv
