/*
 * Provides the service's listening Unix socket in one of two ways: by taking over the descriptor
 * systemd passed, or by creating a socket at a path. Both return a descriptor marked close-on-exec
 * that the caller then owns, or nothing with the reason in why.
 */
#include "tunneld/ListeningSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace nuv::tunneld {

namespace {
constexpr int kFirstPassedFd = 3;
}

std::optional<int> SocketFromSystemd(QString* why) {
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray fds = qgetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    bool pidOk = false, fdsOk = false;
    const qint64 forPid = pid.toLongLong(&pidOk);
    const int count = fds.toInt(&fdsOk);
    // The pid is compared because environment variables are inherited: values meant for a parent
    // process would name descriptors this one does not have.
    if (!pidOk || !fdsOk || forPid != ::getpid() || count < 1) {
        *why = QStringLiteral("systemd passed no socket (LISTEN_PID/LISTEN_FDS)");
        return std::nullopt;
    }
    if (count != 1) {
        *why = QStringLiteral("systemd passed %1 sockets; the service takes one").arg(count);
        return std::nullopt;
    }
    int type = 0;
    socklen_t length = sizeof type;
    // This call also fails when descriptor 3 is closed or is no socket at all, so one test covers
    // these cases.
    if (::getsockopt(kFirstPassedFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
        type != SOCK_STREAM) {
        *why = QStringLiteral("descriptor 3 is not a stream socket");
        return std::nullopt;
    }
    ::fcntl(kFirstPassedFd, F_SETFD, FD_CLOEXEC);
    return kFirstPassedFd;
}

std::optional<int> ListenOn(const QString& path, gid_t group, QString* why) {
    const QByteArray raw = path.toLocal8Bit();
    // Made under a name of its own and renamed into place when it is ready: a peer finds no
    // socket or a listening one with its final owner and mode, never one in between.
    const QByteArray making = raw + ".new-" + QByteArray::number(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The temporary name is the longer of the two, so its length decides. Using >= keeps one byte
    // for the closing NUL: with the 108 bytes of Linux's sun_path, 107 characters is the most that
    // fits.
    if (raw.isEmpty() || making.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        *why = QStringLiteral("%1: not a socket path").arg(path);
        return std::nullopt;
    }
    // No terminator is copied; the zeroed structure already supplies it.
    std::memcpy(address.sun_path, making.constData(), making.size());

    struct stat st {};
    // lstat() looks at the path itself, so a symbolic link is refused even when it leads to a
    // socket.
    if (::lstat(raw.constData(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
        *why = QStringLiteral("%1 exists and is not a socket").arg(path);
        return std::nullopt;
    }
    ::unlink(making.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    // Born 0600, opened to the group only once it has the group.
    const mode_t old = ::umask(0177);
    // A mask of 0177 takes 0777 down to 0600. The mask belongs to the whole process, so it is put
    // back straight after the bind.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(old);
    // The order matters: the group is set before the mode lets it in, and the rename comes last,
    // when the socket already listens. The rename also replaces a stale socket in one step.
    if (bound != 0 || ::chown(making.constData(), 0, group) != 0 ||
        ::chmod(making.constData(), 0660) != 0 || ::listen(fd, 16) != 0 ||
        ::rename(making.constData(), raw.constData()) != 0) {
        *why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(making.constData());
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

}  // namespace nuv::tunneld
