#pragma once

#include <QString>

namespace nuv {

// The running processes, looked at by program name (the executable's file name without its
// folder; the Windows ".exe" has no counterpart here).
class ProcessList {
public:
    virtual ~ProcessList() = default;
    // Some process's name equals `name` exactly (case-sensitive).
    virtual bool AnyNamed(const QString& name) const = 0;
    // Some process's name contains `part` (case-sensitive).
    virtual bool AnyNameContains(const QString& part) const = 0;
};

// Reads /proc: the name is the base name of /proc/<pid>/exe, and where that link cannot be
// read (kernel threads, another user's process) the kernel's /proc/<pid>/comm, which the
// kernel cuts to 15 characters. A process that has exited counts as ended even while its parent
// has not collected it (a zombie). A folder that cannot be listed counts as no process at all.
class ProcFsProcessList final : public ProcessList {
public:
    explicit ProcFsProcessList(QString procRoot = QStringLiteral("/proc"))
        : procRoot_(std::move(procRoot)) {}
    bool AnyNamed(const QString& name) const override;
    bool AnyNameContains(const QString& part) const override;

private:
    template <typename Match>
    bool Any(Match match) const;
    QString NameOf(const QString& pidFolder) const;

    QString procRoot_;
};

}  // namespace nuv
