#pragma once

#include <QString>

#include "tunnel/RasLayer.h"

namespace nuv {

// The phone-book entry of the client's one VPN connection to `server`: PPTP (MS-CHAP v1/v2,
// no encryption asked) or L2TP (CHAP and MS-CHAP v2, encryption optional, the pre-shared key
// wished for), with the server as the default gateway. One definition for the client and the
// tunnel service, so both dial the same way.
RasEntry VpnRasEntry(bool pptp, const QString& server);

}  // namespace nuv
