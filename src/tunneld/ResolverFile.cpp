#include "tunneld/ResolverFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <optional>

namespace nuv::tunneld {
namespace {

const QByteArray kHeader = QByteArrayLiteral(
    "# nuvclient-tunneld: the tunnel's resolvers. The file that was here comes back when the "
    "tunnel ends.\n");

// A resolver file is small; one past this is not one the service could put back exactly.
constexpr qsizetype kMaxFileSize = 1024 * 1024;

QByteArray Local(const QString& path) {
    return QFile::encodeName(path);
}

QString Error() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
    }
    return ::fsync(fd) == 0;
}

// The bytes of a file (through symbolic links when `follow`), or nothing when it is not a
// regular file or cannot be read whole.
std::optional<QByteArray> ReadAll(const QString& path, bool follow) {
    const int fd = ::open(Local(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.emplace();
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) break;
            if (n < 0 || bytes->size() + n > kMaxFileSize) {
                bytes.reset();
                break;
            }
            bytes->append(buffer, n);
        }
    }
    ::close(fd);
    return bytes;
}

bool Exists(const QString& path) {
    struct stat info {};
    return ::lstat(Local(path).constData(), &info) == 0;
}

// Whether the file there (or behind a link there, when `follow`) is one of the service's.
bool HoldsServiceFile(const QString& path, bool follow) {
    const std::optional<QByteArray> bytes = ReadAll(path, follow);
    return bytes && ResolverFile::IsServiceText(*bytes);
}

// Over the bytes of an existing file, keeping its inode, owner and mode.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(Local(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes);
    ::close(fd);
    return written;
}

void SyncFolderOf(const QString& path) {
    const int fd = ::open(Local(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

QString Unescaped(const QByteArray& field) {
    // mountinfo writes space, tab, newline and backslash as \ooo.
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

}  // namespace

bool IsMountPoint(const QString& path, const QString& mountInfo) {
    QFile file(mountInfo);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && Unescaped(fields[4]) == wanted) return true;
    }
    return false;
}

ResolverFile::ResolverFile(QString path, QString keptCopy)
    : path_(std::move(path)), keptCopy_(std::move(keptCopy)) {}

QByteArray ResolverFile::Contents(const QStringList& resolvers) {
    QByteArray text = kHeader;
    for (const QString& resolver : resolvers) text += "nameserver " + resolver.toLatin1() + '\n';
    return text;
}

bool ResolverFile::IsServiceText(const QByteArray& bytes) {
    return bytes.startsWith(kHeader);
}

bool ResolverFile::Apply(const QStringList& resolvers, QString* why) {
    if (Exists(AsidePath()) || Exists(keptCopy_)) {
        *why = QStringLiteral("a file of an earlier run is still kept; it goes back first");
        return false;
    }
    const QByteArray contents = Contents(resolvers);
    bool inPlace = IsMountPoint(path_);
    if (!inPlace) {
        if (MoveAside(contents, &inPlace, why)) return true;
        if (!inPlace) return false;
    }
    return RewriteInPlace(contents, why);
}

bool ResolverFile::MoveAside(const QByteArray& contents, bool* fallBackInPlace, QString* why) {
    // The service's file is made under the aside name first, then the two names are swapped in
    // one step: the machine never lacks a resolver file, and after a crash the aside name
    // holds either the service's file (the swap never came) or the machine's.
    const QByteArray aside = Local(AsidePath());
    const int fd =
        ::open(aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *why = QStringLiteral("%1: %2").arg(AsidePath(), Error());
        return false;
    }
    const bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, contents);
    ::close(fd);
    if (!written) {
        *why = QStringLiteral("%1: %2").arg(AsidePath(), Error());
        ::unlink(aside.constData());
        return false;
    }
    const QByteArray target = Local(path_);
    if (::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) ==
        0) {
        SyncFolderOf(path_);
        return true;
    }
    if (errno == ENOENT && ::rename(aside.constData(), target.constData()) == 0) {
        // There was no file: at the end there is none again.
        SyncFolderOf(path_);
        return true;
    }
    const int error = errno;
    *why = QStringLiteral("%1 cannot be moved aside: %2").arg(path_, Error());
    // A file that cannot be renamed (mounted over, or a file system that cannot swap) can
    // still be rewritten where it is.
    *fallBackInPlace = error == EBUSY || error == EINVAL || error == EXDEV;
    ::unlink(aside.constData());
    return false;
}

bool ResolverFile::RewriteInPlace(const QByteArray& contents, QString* why) {
    const std::optional<QByteArray> old = ReadAll(path_, true);
    if (!old) {
        *why = QStringLiteral("%1 cannot be read whole").arg(path_);
        return false;
    }
    const QByteArray kept = Local(keptCopy_);
    int fd = ::open(kept.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || !WriteAll(fd, *old)) {
        *why = QStringLiteral("%1: %2").arg(keptCopy_, Error());
        if (fd >= 0) {
            ::close(fd);
            ::unlink(kept.constData());
        }
        return false;
    }
    ::close(fd);
    if (!WriteFile(path_, contents)) {
        *why = QStringLiteral("%1: %2").arg(path_, Error());
        if (WriteFile(path_, *old)) ::unlink(kept.constData());
        return false;
    }
    return true;
}

void ResolverFile::Restore() {
    if (Exists(AsidePath())) return PutAsideBack();
    if (Exists(keptCopy_)) return PutKeptBytesBack();
    // The service's file with nothing kept: there was no file before. (Or a mounted file whose
    // kept bytes went with a reboot, which cannot be removed and has nothing to go back.)
    if (HoldsServiceFile(path_, false) && ::unlink(Local(path_).constData()) != 0)
        qWarning("dns: %s holds the tunnel's resolvers and cannot be removed: %s",
                 qPrintable(path_), qPrintable(Error()));
}

void ResolverFile::Recover() {
    const bool leftover = Exists(AsidePath()) || Exists(keptCopy_) || HoldsServiceFile(path_, true);
    if (!leftover) return;
    qInfo("dns: a resolver file of a run that ended without its cleanup goes back");
    Restore();
}

void ResolverFile::PutAsideBack() {
    const QByteArray aside = Local(AsidePath());
    if (HoldsServiceFile(AsidePath(), false)) {
        // The swap never happened: the machine's file is still in its place.
        ::unlink(aside.constData());
        return;
    }
    if (Exists(path_) && !HoldsServiceFile(path_, false)) {
        qWarning("dns: %s was replaced by another program; the one kept aside is dropped",
                 qPrintable(path_));
        ::unlink(aside.constData());
        return;
    }
    if (::rename(aside.constData(), Local(path_).constData()) != 0) {
        qWarning("dns: %s cannot go back: %s", qPrintable(path_), qPrintable(Error()));
        return;
    }
    SyncFolderOf(path_);
}

void ResolverFile::PutKeptBytesBack() {
    const QByteArray kept = Local(keptCopy_);
    const std::optional<QByteArray> old = ReadAll(keptCopy_, false);
    if (!old) {
        qWarning("dns: the kept copy %s cannot be read; it is dropped", qPrintable(keptCopy_));
        ::unlink(kept.constData());
        return;
    }
    // A file cut short while the service wrote its own (a crash in between) is still its own.
    const std::optional<QByteArray> now = ReadAll(path_, true);
    const bool ours = now && (IsServiceText(*now) || kHeader.startsWith(*now));
    if (!ours) {
        qWarning("dns: %s is gone or was rewritten by another program; the kept copy is dropped",
                 qPrintable(path_));
        ::unlink(kept.constData());
        return;
    }
    if (!WriteFile(path_, *old)) {
        // The copy stays, so the next start tries again.
        qWarning("dns: %s cannot be written back: %s", qPrintable(path_), qPrintable(Error()));
        return;
    }
    ::unlink(kept.constData());
}

}  // namespace nuv::tunneld
