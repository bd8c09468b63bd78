#pragma once

#include <QString>

#include "platform/Clock.h"

namespace nuv {

// Start at logon through XDG autostart entries (~/.config/autostart, or $XDG_CONFIG_HOME).
// The logon task is the entry "<task name>.desktop"; older releases left "NuvClient.desktop".
class AutostartEntries {
public:
    explicit AutostartEntries(const Clock& clock) : clock_(clock) {}
    virtual ~AutostartEntries() = default;

    static QString Folder();

    // Removes the entry of older releases; true only when one was there and is gone now.
    virtual bool RemoveLegacyRunEntry();
    // Creates or replaces the logon entry that starts `program` with `arguments`.
    virtual bool RegisterLogonTask(const QString& taskName, const QString& program,
                                   const QString& arguments, const QString& author,
                                   const QString& description);
    // Removes the logon entry; a failure prints "Failed to delete task: %x" on standard output.
    virtual bool DeleteLogonTask(const QString& taskName);

    // Quotes one argument of a desktop entry's Exec line.
    static QString QuoteExecArgument(const QString& argument);

private:
    const Clock& clock_;
};

}  // namespace nuv
