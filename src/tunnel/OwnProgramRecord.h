#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <optional>

namespace nuv {

// Who a process is, beyond its id: ids are reused, but the start time since boot, the boot and
// the program together name one process for good.
struct ProcessIdentity {
    pid_t pid = 0;
    quint64 startTicks = 0;  // the start time in /proc/<pid>/stat, in clock ticks since boot
    QByteArray bootId;       // /proc/sys/kernel/random/boot_id
    QString executable;      // where /proc/<pid>/exe points

    bool operator==(const ProcessIdentity&) const = default;
};

// The identity of a running process; none when it is gone or cannot be inspected (another
// user's process, for one).
std::optional<ProcessIdentity> IdentityOf(pid_t pid);

// The record of the program that the client started, kept in a file so that a run after a
// crash can still end it, and nothing else. Saving replaces the file; a record that cannot be
// read (missing, damaged, edited) is none.
bool SaveProgramRecord(const QString& file, const ProcessIdentity& identity);
std::optional<ProcessIdentity> LoadProgramRecord(const QString& file);

// The recorded process, if it still runs as the very process that was recorded.
std::optional<pid_t> RecordedProcessStillRunning(const QString& file);

}  // namespace nuv
