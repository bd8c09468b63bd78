/*
 * Adds and deletes records by running the resolvconf program and waiting for it. Add and Delete
 * differ only in their arguments and input; Run does the work, and a failure comes back as false
 * with the reason in `why`.
 */
#include "tunneld/Resolvconf.h"

#include <QFileInfo>
#include <QProcess>

#include "platform/TrustedPath.h"

namespace nuv::tunneld {

bool Resolvconf::IsUsable(QString* why) const {
    if (!QFileInfo::exists(program_)) {
        *why = QStringLiteral("%1 is not installed").arg(program_);
        return false;
    }
    if (auto problem = UntrustedReason(program_, PathKind::Program)) {
        *why = *problem;
        return false;
    }
    return true;
}

bool Resolvconf::Add(const QString& record, const QByteArray& lines, QString* why) const {
    return Run({QStringLiteral("-a"), record}, lines, why);
}

bool Resolvconf::Delete(const QString& record, QString* why) const {
    return Run({QStringLiteral("-d"), record}, {}, why);
}

bool Resolvconf::Run(const QStringList& arguments, const QByteArray& input, QString* why) const {
    QProcess process;
    process.setProgram(program_);
    process.setArguments(arguments);
    // resolvconf is a shell script: it gets the system's own search path, not the caller's.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    // The waits block the calling thread: up to 5 s to start, 5 s to finish and 1 s after a kill.
    if (!process.waitForStarted(kWaitMs)) {
        *why = QStringLiteral("%1: %2").arg(program_, process.errorString());
        return false;
    }
    process.write(input);
    // Closing the channel gives the program end of file on its standard input; for Delete, which
    // sends nothing, that is all it sees.
    process.closeWriteChannel();
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished(1000);
        *why = QStringLiteral("%1 %2 did not end").arg(program_, arguments.join(u' '));
        return false;
    }
    // A crash counts as failure whatever the exit code. With the channels merged, the quoted 300
    // bytes can include error output.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *why = QStringLiteral("%1 %2 failed: %3")
                   .arg(program_, arguments.join(u' '),
                        QString::fromLocal8Bit(process.readAll().left(300)).trimmed());
        return false;
    }
    return true;
}

}  // namespace nuv::tunneld
