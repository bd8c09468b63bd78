/*
 * Derives paths and the program's name from the environment or the running binary, afresh on each
 * call.
 */
#include "platform/InstallFolder.h"

#include <QDir>
#include <QFileInfo>

namespace nuv {
namespace {

QString ExecutablePath() {
    // /proc/self/exe names the running binary even before a QCoreApplication exists.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

}  // namespace

QString InstallFolder() {
    const QString fromEnvironment = qEnvironmentVariable("NUV_HOME");
    // A relative NUV_HOME is resolved against the current directory, so changing that directory
    // later changes the result.
    if (!fromEnvironment.isEmpty()) return QDir::cleanPath(QDir(fromEnvironment).absolutePath());
    return QFileInfo(ExecutablePath()).absolutePath();
}

// Only the last suffix is dropped: "a.b.c" gives "a.b".
QString ProgramName() { return QFileInfo(ExecutablePath()).completeBaseName(); }

QString InstallPath(const QString& relative) { return InstallFolder() + u'/' + relative; }

}  // namespace nuv
