/*
 * Both kinds of entry share the same base fields, and the strategy and second option word set here
 * are what ServiceRasLayer::Dial reads back to choose the request and its pre-shared key flag.
 */
#include "tunnel/RasVpnEntry.h"

namespace nuv {

RasEntry VpnRasEntry(bool pptp, const QString& server) {
    RasEntry e;
    e.options = ras::kOptRemoteDefaultGateway | ras::kOptSecureLocalFiles |
                ras::kOptRequireMsChap2 | (pptp ? ras::kOptRequireMsChap : ras::kOptRequireChap);
    e.localPhoneNumber = server;
    e.netProtocols = ras::kNetProtocolIp;
    e.framingProtocol = ras::kFramingPpp;
    e.deviceType = QStringLiteral("vpn");
    e.type = ras::kTypeVpn;
    e.encryptionType = pptp ? ras::kEncryptionNone : ras::kEncryptionOptional;
    e.vpnStrategy = pptp ? ras::kVpnPptpOnly : ras::kVpnL2tpOnly;
    e.options2 = pptp ? 0 : ras::kOpt2UsePreSharedKey;
    return e;
}

}  // namespace nuv
