#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "control/ControlRequest.h"

// The command-line side: `NuvClient VERB ...` asks the client that runs from the same install
// folder, prints its answer and ends with the answer's exit code.
namespace nuv::control {

struct CliCommand {
    ControlRequest request;
    bool json = false;
};

// Either the command or what is wrong with the arguments (exit 2).
struct ParsedCommand {
    std::optional<CliCommand> command;
    QString error;
};

// Whether a start with these arguments (without the program) is a command for the running
// client: the first one is a verb. Every other start is the client's own (e.g. "boot").
bool IsControlCommand(const QStringList& arguments);
ParsedCommand ParseCommand(const QStringList& arguments);

// The usage text of the verbs.
QString UsageText(const QString& programName);

// Sends the command over `socketPath`, prints what comes back (events until the caller is
// interrupted) and returns the exit code. Needs a running Qt core application.
int RunControlCommand(const QString& socketPath, const CliCommand& command, std::FILE* out,
                      std::FILE* err);

// The whole command: parsing, sending, printing; the exit code.
int RunCommandLine(const QString& programName, const QString& socketPath,
                   const QStringList& arguments, std::FILE* out, std::FILE* err);

}  // namespace nuv::control
