#include "platform/ProcessList.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nuv {
namespace {

bool IsPid(const QString& name) {
    if (name.isEmpty()) return false;
    for (QChar c : name)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString LinkTarget(const QString& path) {
    // QFileInfo::symLinkTarget would resolve relative to the link; the raw target is wanted.
    QByteArray buffer(4096, '\0');
    const ssize_t n =
        ::readlink(QFile::encodeName(path).constData(), buffer.data(), std::size_t(buffer.size()));
    if (n <= 0 || n >= buffer.size()) return {};
    return QFile::decodeName(buffer.left(n));
}

// A process that has exited but was not collected by its parent yet (a zombie, state Z) or
// is being removed (X) runs no more. The state follows the name in parentheses, which may
// itself hold blanks and parentheses, so it is read after the last ')'. A process whose stat
// cannot be read counts as running.
bool HasEnded(const QString& pidFolder) {
    QFile stat(pidFolder + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size()) return false;
    const char state = text.at(close + 2);
    return state == 'Z' || state == 'X';
}

// The program as the kernel names it in an exe link: the absolute path with every link of
// its folder resolved. The file itself may be gone.
QString KernelPath(const QString& program) {
    const QFileInfo file(program);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(file.fileName());
}

}  // namespace

bool ProcFsProcessList::OfThisUser(const QString& pidFolder) const {
    // "Uid:\t<real>\t<effective>\t<saved>\t<filesystem>"
    QFile status(pidFolder + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    // Line by line: the kernel reports no size for its files, so nothing may rely on one.
    for (QByteArray line; !(line = status.readLine(1024)).isEmpty();) {
        if (!line.startsWith("Uid:")) continue;
        bool ok = false;
        const uint real = line.mid(4).simplified().split(' ').value(0).toUInt(&ok);
        return ok && real == user_;
    }
    return false;
}

bool ProcFsProcessList::AnyRuns(const QString& program) const {
    struct stat wanted {};
    const bool programExists = ::stat(QFile::encodeName(program).constData(), &wanted) == 0;
    // A program whose file was replaced or removed while it runs keeps running; the kernel
    // marks its link with this suffix.
    const QString kernelPath = KernelPath(program);
    const QString replaced = kernelPath + QStringLiteral(" (deleted)");

    const QDir proc(procRoot_);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (!IsPid(entry)) continue;
        const QString folder = proc.filePath(entry);
        if (HasEnded(folder) || !OfThisUser(folder)) continue;
        const QString exe = folder + QStringLiteral("/exe");
        struct stat running {};
        if (programExists && ::stat(QFile::encodeName(exe).constData(), &running) == 0 &&
            running.st_dev == wanted.st_dev && running.st_ino == wanted.st_ino)
            return true;
        if (!kernelPath.isEmpty() && LinkTarget(exe) == replaced) return true;
    }
    return false;
}

}  // namespace nuv
