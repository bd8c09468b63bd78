/*
 * Finds the processes of one program by walking the numeric folders of a proc tree and comparing
 * first the executable link, then the start of the command line.
 */
#include "tunnel/ProgramProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nuv {
namespace {

QList<QByteArray> CommandLineOf(const QString& pidFolder) {
    QFile file(pidFolder + QStringLiteral("/cmdline"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().split('\0');
}

}  // namespace

std::vector<pid_t> ProcessesRunning(const QString& programPath, const QString& procRoot) {
    // Empty when the program does not exist; the check below then keeps it from matching a process
    // whose link cannot be read, which is empty too.
    const QString canonical = QFileInfo(programPath).canonicalFilePath();
    const QByteArray asArgument = QFile::encodeName(programPath);
    std::vector<pid_t> found;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric || pid <= 0) continue;
        const QString folder = procRoot + u'/' + entry;
        const QString exe = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
        bool runs = !canonical.isEmpty() && exe == canonical;
        if (!runs) {
            const QList<QByteArray> arguments = CommandLineOf(folder);
            // A script's executable link names its interpreter, so the path is sought in the
            // arguments: "/bin/sh /opt/x/run" matches at index 1. The comparison is byte for byte,
            // without resolving links.
            for (int i = 0; i < 2 && i < arguments.size() && !runs; ++i)
                runs = arguments[i] == asArgument;
        }
        if (runs) found.push_back(static_cast<pid_t>(pid));
    }
    return found;
}

}  // namespace nuv
