#include "platform/ProcessList.h"

#include <unistd.h>

#include <QDir>
#include <QFile>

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

}  // namespace

QString ProcFsProcessList::NameOf(const QString& pidFolder) const {
    QString exe = LinkTarget(pidFolder + QStringLiteral("/exe"));
    if (!exe.isEmpty()) {
        // A program whose file was replaced or removed while it runs keeps running under
        // its old name; the kernel marks the link with this suffix.
        static const QString kDeleted = QStringLiteral(" (deleted)");
        if (exe.endsWith(kDeleted)) exe.chop(kDeleted.size());
        return exe.mid(exe.lastIndexOf(u'/') + 1);
    }
    QFile comm(pidFolder + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    QByteArray name = comm.readAll();
    if (name.endsWith('\n')) name.chop(1);
    return QString::fromUtf8(name);
}

template <typename Match>
bool ProcFsProcessList::Any(Match match) const {
    const QDir proc(procRoot_);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (!IsPid(entry)) continue;
        const QString folder = proc.filePath(entry);
        if (HasEnded(folder)) continue;
        const QString name = NameOf(folder);
        if (!name.isEmpty() && match(name)) return true;
    }
    return false;
}

bool ProcFsProcessList::AnyNamed(const QString& name) const {
    return Any([&](const QString& candidate) { return candidate == name; });
}

bool ProcFsProcessList::AnyNameContains(const QString& part) const {
    return Any([&](const QString& candidate) { return candidate.contains(part); });
}

}  // namespace nuv
