/*
 * Builds the PPTP or L2TP tunnel from the OpenVPN setup's pump, prompt and install folder, adding
 * the system's remote-access layer and the pre-shared key read afresh from deploy.ini on each
 * call.
 */
#include "tunnel/PptpFactory.h"

#include "platform/DeployConfig.h"
#include "tunnel/OvpnClient.h"
#include "tunnel/PppdRasLayer.h"
#include "tunnel/PptpClient.h"

namespace nuv {

std::unique_ptr<VPN> CreateRasTunnel(int protocol, const OvpnSetup& setup) {
    PptpSetup s;
    s.layer = &SystemRasLayer(setup.installFolder);
    s.pump = setup.pump;
    s.prompt = setup.prompt;
    s.installFolder = setup.installFolder;
    s.preSharedKey =
        DeployConfig::Load(setup.installFolder + QStringLiteral("/deploy.ini")).L2tpPreSharedKey;
    return std::make_unique<PptpClient>(static_cast<quint32>(protocol), std::move(s));
}

}  // namespace nuv
