#pragma once

#include <memory>

namespace nuv {

struct OvpnSetup;
class RasLayer;
class TunnelServiceChannel;
class VPN;

// The tunnel object for a protocol value, run by the tunnel service behind `channel`: 2 is
// OpenVPN, 1 (PPTP) and 3 (L2TP) PptpClient over the channel's remote-access layer. Any other
// value gives no object. The L2TP pre-shared key is the service's, never the client's.
std::unique_ptr<VPN> CreateServiceTunnel(int protocol, const OvpnSetup& setup,
                                         TunnelServiceChannel& channel);

// The channel's one remote-access layer, made on first use; it lives as long as the channel,
// so longer than every tunnel object over it.
RasLayer& ServiceRasLayerOf(TunnelServiceChannel& channel);

}  // namespace nuv
