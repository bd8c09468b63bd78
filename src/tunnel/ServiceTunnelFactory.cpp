/*
 * Chooses the tunnel class for a protocol value and connects it to the channel, directly for
 * OpenVPN and through one shared remote-access layer for the other two.
 */
#include "tunnel/ServiceTunnelFactory.h"

#include "tunnel/PptpClient.h"
#include "tunnel/ServiceOvpnTunnel.h"
#include "tunnel/ServiceRasLayer.h"

namespace nuv {

RasLayer& ServiceRasLayerOf(TunnelServiceChannel& channel) {
    // The parent link is the only record of the layer: this search finds it again because
    // setParent below makes it a direct child. Without that, each call would make another layer.
    auto* layer = channel.findChild<ServiceRasLayer*>(QString(), Qt::FindDirectChildrenOnly);
    if (!layer) {
        layer = new ServiceRasLayer(channel);
        layer->setParent(&channel);
    }
    return *layer;
}

std::unique_ptr<VPN> CreateServiceTunnel(int protocol, const OvpnSetup& setup,
                                         TunnelServiceChannel& channel) {
    switch (protocol) {
        case 2:
            return std::make_unique<ServiceOvpnTunnel>(setup, channel);
        case 1:
        case 3: {
            PptpSetup s;
            s.layer = &ServiceRasLayerOf(channel);
            s.pump = setup.pump;
            s.prompt = setup.prompt;
            s.installFolder = setup.installFolder;
            return std::make_unique<PptpClient>(static_cast<quint32>(protocol), std::move(s));
        }
        default:
            return nullptr;
    }
}

}  // namespace nuv
