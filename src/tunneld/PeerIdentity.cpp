/*
 * Asks the kernel for the process, user and group ids behind a connected Unix socket, and checks
 * them against one permitted group.
 */
#include "tunneld/PeerIdentity.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace nuv::tunneld {

std::optional<PeerIdentity> ReadPeerIdentity(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    PeerIdentity peer;
    peer.pid = credentials.pid;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;

    // The kernel says how much room the list needs when the first guess is too small.
    std::vector<gid_t> groups(64);
    // Two tries: up to 64 groups fit at once; with 100, the first call fails with ERANGE and
    // leaves the needed size in `bytes`, so the second has room for 101. If that fails too, the
    // caller gets nothing rather than an identity without its groups.
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            peer.groups = std::move(groups);
            return peer;
        }
        if (errno != ERANGE) return std::nullopt;
        groups.resize(bytes / sizeof(gid_t) + 1);
    }
    return std::nullopt;
}

bool IsPermitted(const PeerIdentity& peer, gid_t allowedGroup) {
    return peer.uid == 0 || peer.gid == allowedGroup ||
           std::find(peer.groups.begin(), peer.groups.end(), allowedGroup) != peer.groups.end();
}

}  // namespace nuv::tunneld
