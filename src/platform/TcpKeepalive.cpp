/*
 * Applies the keepalive settings to a socket descriptor as separate socket options and folds their
 * results into one.
 */
#include "platform/TcpKeepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace nuv {
namespace {

bool SetInt(int fd, int level, int option, int value) {
    return ::setsockopt(fd, level, option, &value, sizeof value) == 0;
}

}  // namespace

bool EnableTcpKeepalive(int fd, const TcpKeepalive& k) {
    if (fd < 0) return false;
    bool ok = SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    // The call stands left of && so that an option refused earlier does not keep this one from
    // being tried.
    ok = SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, k.idleSeconds) && ok;
    ok = SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, k.intervalSeconds) && ok;
    ok = SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, k.probes) && ok;
    ok = SetInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, k.userTimeoutMs) && ok;
    return ok;
}

}  // namespace nuv
