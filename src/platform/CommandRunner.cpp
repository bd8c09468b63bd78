#include "platform/CommandRunner.h"

#include <QProcess>

#include "platform/TextCodec.h"

namespace nuv {

std::optional<QString> ProcessCommandRunner::RunAndCapture(const QString& program,
                                                           const QStringList& arguments,
                                                           int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) return std::nullopt;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

ConsoleOutput CaptureConsoleOutput(const QString& program, const QStringList& arguments,
                                   int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) return {};
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    // Decoded as a whole, so a double-byte character never breaks between two reads.
    return {true, AnsiToWide(process.readAllStandardOutput())};
}

}  // namespace nuv
