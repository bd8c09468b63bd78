#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nuv {

// Runs a helper program to its end and hands back what it printed, with a time limit so a
// stuck helper never freezes the caller.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Standard output, or nothing when the program could not run, failed or ran out of time.
    virtual std::optional<QString> RunAndCapture(const QString& program, const QStringList& arguments,
                                                 int timeoutMs) = 0;
};

class ProcessCommandRunner final : public CommandRunner {
public:
    std::optional<QString> RunAndCapture(const QString& program, const QStringList& arguments,
                                         int timeoutMs) override;
};

}  // namespace nuv
