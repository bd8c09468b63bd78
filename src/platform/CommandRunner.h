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

// A console tool's run: whether it started, and everything it wrote to standard output and
// standard error, interleaved as written and decoded from code page 949 (console pipes carry
// the ANSI code page). Its exit status is not looked at: callers read its texts.
struct ConsoleOutput {
    bool started = false;
    QString output;
};

// Runs `program` to its end. A tool still running after `timeoutMs` is killed and counts as
// not started, so a stuck tool is never taken for one that answered.
ConsoleOutput CaptureConsoleOutput(const QString& program, const QStringList& arguments,
                                   int timeoutMs);

}  // namespace nuv
