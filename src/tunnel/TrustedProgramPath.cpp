/*
 * Walks a path from the root folder down to the file, examining each step with lstat. FolderIsSafe
 * decides whether a folder on the way passes, while StepProblem judges the file itself and words
 * the refusal of a folder that did not pass. The walk ends at the first refusal, so the caller
 * gets the topmost problem only.
 */
#include "tunnel/TrustedProgramPath.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringList>

namespace nuv {
namespace {

std::optional<QString> StepProblem(const QString& step, const struct stat& st, bool last) {
    if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 is a symbolic link").arg(step);
    if (st.st_uid != 0) return QStringLiteral("%1 is not owned by root").arg(step);
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!last) {
        if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(step);
        // Reached only for folders that FolderIsSafe refused: with link, owner and type ruled out
        // above, write permission is the one cause left.
        return QStringLiteral("%1 is writable by group or others").arg(step);
    }
    if (!S_ISREG(st.st_mode)) return QStringLiteral("%1 is not a regular file").arg(step);
    if (othersWrite) return QStringLiteral("%1 is writable by group or others").arg(step);
    if (!(st.st_mode & S_IXUSR)) return QStringLiteral("%1 is not executable").arg(step);
    return std::nullopt;
}

bool FolderIsSafe(const struct stat& st, bool holdsTheFile) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    // A sticky folder keeps root's entries root's; the program's own folder must not be open.
    return !holdsTheFile && (st.st_mode & S_ISVTX);
}

}  // namespace

std::optional<QString> UntrustedProgramReason(const QString& path) {
    if (!path.startsWith(u'/')) return QStringLiteral("%1 is not an absolute path").arg(path);
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")) ||
        parts.contains(QStringLiteral(".")))
        return QStringLiteral("%1 is not a plain path to a file").arg(path);
    QString step;
    // For /opt/nuv/tool, i runs from -1 to 2 over /, /opt, /opt/nuv and /opt/nuv/tool; step
    // restarts empty at 0, or the second would be //opt.
    for (qsizetype i = -1; i < parts.size(); ++i) {
        step = i < 0 ? QStringLiteral("/") : (i == 0 ? QString() : step) + u'/' + parts[i];
        struct stat st {};
        // lstat describes a link itself, not its target; with stat the link checks below would
        // never match.
        if (::lstat(QFile::encodeName(step).constData(), &st) != 0)
            return QStringLiteral("%1 is missing").arg(step);
        const bool last = i == parts.size() - 1;
        if (!last && !S_ISLNK(st.st_mode) && FolderIsSafe(st, i == parts.size() - 2)) continue;
        if (auto problem = StepProblem(step, st, last)) return problem;
    }
    return std::nullopt;
}

}  // namespace nuv
