/*
 * Walks an absolute path from the root folder down to its last entry and returns the first problem
 * as text, or nothing. UntrustedReason builds each step and reads it with lstat, and StepProblem
 * judges that one entry by type, owner and mode bits.
 */
#include "platform/TrustedPath.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringList>

namespace nuv {
namespace {

std::optional<QString> StepProblem(const QString& step, const struct stat& st, bool last,
                                   PathKind kind) {
    // lstat describes the link and not its target, so this test comes before owner and mode are
    // judged.
    if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 is a symbolic link").arg(step);
    if (st.st_uid != 0) return QStringLiteral("%1 is not owned by root").arg(step);
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!last || kind == PathKind::Folder) {
        if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(step);
        // With mode 1777 a root-owned folder passes as a step on the way, but is refused as the
        // last step of kind Folder.
        const bool stickyOnTheWay = !last && (st.st_mode & S_ISVTX);
        if (othersWrite && !stickyOnTheWay)
            return QStringLiteral("%1 is writable by group or others").arg(step);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) return QStringLiteral("%1 is not a regular file").arg(step);
    if (othersWrite) return QStringLiteral("%1 is writable by group or others").arg(step);
    if (kind == PathKind::Program && !(st.st_mode & S_IXUSR))
        return QStringLiteral("%1 is not executable").arg(step);
    return std::nullopt;
}

}  // namespace

std::optional<QString> UntrustedReason(const QString& path, PathKind kind) {
    if (!path.startsWith(u'/')) return QStringLiteral("%1 is not an absolute path").arg(path);
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return QStringLiteral("%1 has '.' or '..' steps").arg(path);
    QString step = QStringLiteral("/");
    std::optional<QString> holderOpen;
    // Step -1 is "/" itself: /usr/bin/x is checked as /, /usr, /usr/bin, /usr/bin/x. For the path
    // "/" it is also the last step.
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0) step = (i == 0 ? QStringLiteral("/") : step + u'/') + parts[i];
        struct stat st {};
        if (::lstat(QFile::encodeName(step).constData(), &st) != 0)
            return QStringLiteral("%1 is missing").arg(step);
        const bool last = i == parts.size() - 1;
        if (auto problem = StepProblem(step, st, last, kind)) return problem;
        // The folder that holds a file or program must be closed even when sticky; said only
        // once the entry itself passed, so a wrong kind of entry is named first.
        if (kind != PathKind::Folder && i == parts.size() - 2 && (st.st_mode & (S_IWGRP | S_IWOTH)))
            holderOpen = QStringLiteral("%1 is writable by group or others").arg(step);
    }
    // For /tmp/x with a sticky, open /tmp, both steps pass and this still refuses the path because
    // of its holder.
    return holderOpen;
}

}  // namespace nuv
