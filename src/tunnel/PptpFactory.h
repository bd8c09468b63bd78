#pragma once

#include <memory>

namespace nuv {

struct OvpnSetup;
class VPN;

// The PPTP (protocol 1) or L2TP (any other value) tunnel for the tunnel factory: the
// process's remote-access layer, the install folder's phone book and deploy.ini's
// L2tpPreSharedKey.
std::unique_ptr<VPN> CreateRasTunnel(int protocol, const OvpnSetup& setup);

}  // namespace nuv
