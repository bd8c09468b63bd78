#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace nuv::tunneld {

// Who is at the other end of a Unix socket, as the kernel recorded it when the peer connected
// (not what the peer says about itself).
struct PeerIdentity {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};

// SO_PEERCRED and SO_PEERGROUPS of a connected Unix socket; nothing when the kernel will not
// say (then the peer is refused).
std::optional<PeerIdentity> ReadPeerIdentity(int fd);

// Root, or a member of `allowedGroup` by its primary or a supplementary group.
bool IsPermitted(const PeerIdentity& peer, gid_t allowedGroup);

}  // namespace nuv::tunneld
