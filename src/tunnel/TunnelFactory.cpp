/*
 * Maps a protocol number to a new tunnel that the caller owns; an unknown number gives null, which
 * callers must check.
 */
#include "tunnel/TunnelFactory.h"

#include "tunnel/PptpFactory.h"

namespace nuv {

std::unique_ptr<VPN> CreateTunnel(int protocol, const OvpnSetup& setup) {
    switch (protocol) {
        case 2:
            return std::make_unique<OvpnClient>(setup);
        case 1:
        case 3:
            return CreateRasTunnel(protocol, setup);
        default:
            return nullptr;
    }
}

}  // namespace nuv
