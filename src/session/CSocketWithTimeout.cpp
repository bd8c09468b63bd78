/*
 * Opens an IPv4 TCP socket and bounds its connect in time by making the descriptor non-blocking
 * and polling until the attempt ends. Create must come first, since connecting without a
 * descriptor fails at once. The object owns the descriptor until Close, the next Create or the
 * destructor.
 */
#include "session/CSocketWithTimeout.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <cerrno>

#include "platform/Ipv4Text.h"
#include "platform/Prompt.h"

namespace nuv {
namespace {

sockaddr_in TargetOf(const QString& address, int port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<quint16>(port));
    target.sin_addr.s_addr = Ipv4FromText(address);
    return target;
}

int ConnectTo(int fd, const sockaddr_in& target) {
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

// Waits until a connect in progress ends or the time is up. On Linux a refused connect also
// makes the socket writable, so the connect's own result decides (Windows kept a failed
// connect out of the writable set).
bool WaitConnected(int fd, int seconds) {
    // The deadline is fixed once, so a poll interrupted by a signal resumes with the time left: 2
    // seconds into a 5-second wait, about 3000 ms.
    const QDeadlineTimer deadline(static_cast<qint64>(seconds) * 1000);
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
    } while (ready < 0 && errno == EINTR && !deadline.hasExpired());
    if (ready <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

CSocketWithTimeout::~CSocketWithTimeout() {
    Close();
}

bool CSocketWithTimeout::Create() {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0;
}

void CSocketWithTimeout::Close() {
    if (fd_ >= 0) ::close(fd_);
    // The -1 keeps a second Close, such as the destructor's, from closing a number the system has
    // since reused.
    fd_ = -1;
}

bool CSocketWithTimeout::ConnectWithTimeout(const QString& address, int port, int seconds) {
    if (fd_ < 0) return false;
    const sockaddr_in target = TargetOf(address, port);
    if (seconds <= 0) return ConnectTo(fd_, target) == 0;

    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    bool connected = ConnectTo(fd_, target) == 0;
    // EINPROGRESS means the attempt is still running; another error is already its final result.
    if (!connected && errno == EINPROGRESS) connected = WaitConnected(fd_, seconds);
    // The old flags return after a failed connect too. If they cannot be restored, even an
    // established connection is reported as failed, because callers expect a blocking socket.
    if (::fcntl(fd_, F_SETFL, flags) != 0) {
        prompt_.Notify(
            QStringLiteral("CSocketWithTimeout::Connect() : Failed to return Blocking mode"));
        return false;
    }
    return connected;
}

}  // namespace nuv
