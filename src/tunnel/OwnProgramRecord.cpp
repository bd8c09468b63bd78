/*
 * Tells whether a process recorded earlier is still that same process, and not a later one that
 * was given its id. The identity is read from /proc and stored as four lines of text. The check
 * loads the record, reads the identity of that pid afresh and compares all four fields. Whatever
 * cannot be read or parsed gives no identity, so doubt counts as "not running".
 */
#include "tunnel/OwnProgramRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

namespace nuv {
namespace {

// Field 22 of /proc/<pid>/stat; fields are counted after the program name, which may itself
// hold blanks and parentheses, so the count starts at its last ")".
constexpr int kStartTimeAfterName = 19;

// A file that cannot be opened and an empty one both give an empty array, which the callers treat
// as no data.
QByteArray ReadSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(4096);
}

std::optional<quint64> StartTicksOf(pid_t pid) {
    const QByteArray stat = ReadSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // In "77 (a b) c) S 1 ..." the text after the last ")" starts with "S", field 3 at index 0, so
    // field 22 sits at 22 - 3 = 19.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    if (fields.size() <= kStartTimeAfterName) return std::nullopt;
    bool ok = false;
    const quint64 ticks = fields[kStartTimeAfterName].toULongLong(&ok);
    return ok ? std::optional(ticks) : std::nullopt;
}

QByteArray BootId() {
    return ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed();
}

}  // namespace

std::optional<ProcessIdentity> IdentityOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    ProcessIdentity identity;
    identity.pid = pid;
    // Linux adds " (deleted)" to this link once the program's file is removed or replaced, so the
    // identity then differs from one taken before.
    identity.executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    const std::optional<quint64> ticks = StartTicksOf(pid);
    identity.bootId = BootId();
    if (identity.executable.isEmpty() || !ticks || identity.bootId.isEmpty()) return std::nullopt;
    identity.startTicks = *ticks;
    return identity;
}

bool SaveProgramRecord(const QString& file, const ProcessIdentity& identity) {
    // Writes go to a temporary file that commit renames into place; a failed write makes commit
    // return false and leaves the earlier record as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(QByteArray::number(identity.pid) + '\n' + QByteArray::number(identity.startTicks) +
              '\n' + identity.bootId + '\n' + QFile::encodeName(identity.executable) + '\n');
    return out.commit();
}

std::optional<ProcessIdentity> LoadProgramRecord(const QString& file) {
    const QList<QByteArray> lines = ReadSmallFile(file).split('\n');
    // Four lines, each with its line break, split into five parts with the last one empty. A
    // record cut short or with a line too many is refused.
    if (lines.size() != 5 || !lines[4].isEmpty()) return std::nullopt;
    ProcessIdentity identity;
    bool pidOk = false;
    bool ticksOk = false;
    identity.pid = lines[0].toInt(&pidOk);
    identity.startTicks = lines[1].toULongLong(&ticksOk);
    identity.bootId = lines[2];
    identity.executable = QFile::decodeName(lines[3]);
    if (!pidOk || !ticksOk || identity.pid <= 0 || identity.bootId.isEmpty() ||
        identity.executable.isEmpty())
        return std::nullopt;
    return identity;
}

std::optional<pid_t> RecordedProcessStillRunning(const QString& file) {
    const std::optional<ProcessIdentity> recorded = LoadProgramRecord(file);
    // A process that is gone gives an empty optional, which never equals the loaded record.
    if (!recorded || IdentityOf(recorded->pid) != recorded) return std::nullopt;
    return recorded->pid;
}

}  // namespace nuv
