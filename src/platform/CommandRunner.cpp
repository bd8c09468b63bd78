#include "platform/CommandRunner.h"

#include <QProcess>

#include "platform/TextCodec.h"

namespace nuv {

namespace {

// Starts `program` and waits for its end; a program still running after `timeoutMs` is
// killed. True when it started and ended in time.
bool RunToEnd(QProcess& process, const QString& program, const QStringList& arguments,
              int timeoutMs) {
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) return false;
    if (process.waitForFinished(timeoutMs)) return true;
    process.kill();
    process.waitForFinished(1000);
    return false;
}

}  // namespace

std::optional<QString> ProcessCommandRunner::RunAndCapture(const QString& program,
                                                           const QStringList& arguments,
                                                           int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!RunToEnd(process, program, arguments, timeoutMs)) return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

ConsoleOutput CaptureConsoleOutput(const QString& program, const QStringList& arguments,
                                   int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!RunToEnd(process, program, arguments, timeoutMs)) return {};
    // Decoded as a whole, so a double-byte character never breaks between two reads.
    return {true, AnsiToWide(process.readAllStandardOutput())};
}

}  // namespace nuv
