/*
 * Mounts a size-limited tmpfs over a temporary folder and lets a test use up its space and give it
 * back. A failed mount throws nothing: the constructor leaves the reason in whyNot_ and mounted_
 * false, so a test looks at mounted() before it calls Fill, which writes until whatever file
 * system holds path() is full. Fill and Free share one filler file, found by its fixed name.
 */
#include "SmallTmpfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace nuv::test {
namespace {

const char kFiller[] = "filler";

}  // namespace

SmallTmpfs::SmallTmpfs(qint64 bytes) {
    if (::geteuid() != 0) {
        whyNot_ = QStringLiteral("mounting a tmpfs needs root");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        whyNot_ =
            QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromUtf8(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
    // Detached, so a program that still holds a file there cannot keep it mounted.
    if (mounted_) ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

void SmallTmpfs::Fill(qint64 bytes) {
    const QByteArray filler = QFile::encodeName(path() + u'/' + QLatin1String(kFiller));
    // O_APPEND lets a second Fill extend the filler already there.
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    if (bytes > 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        // Asking for 5000 bytes gives back 8192, two blocks of 4096; a filler no larger than that
        // is emptied.
        const off_t back = (bytes + block.size() - 1) / block.size() * block.size();
        ASSERT_EQ(::ftruncate(fd, size > back ? size - back : 0), 0);
    }
    ::close(fd);
}

void SmallTmpfs::Free() {
    QFile::remove(path() + u'/' + QLatin1String(kFiller));
}

qint64 SmallTmpfs::FreeBytes() const {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(path()).constData(), &st) != 0) return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

}  // namespace nuv::test
