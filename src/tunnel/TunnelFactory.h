#pragma once

#include <memory>

#include "tunnel/OvpnClient.h"

namespace nuv {

class VPN;

// The tunnel object for a protocol value: 2 is OpenVPN, 1 (PPTP) and 3 (L2TP) the
// remote-access tunnel. Any other value gives no object.
std::unique_ptr<VPN> CreateTunnel(int protocol, const OvpnSetup& setup);

}  // namespace nuv
