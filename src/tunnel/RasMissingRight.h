#pragma once

#include <QString>

namespace nuv {

// A right that a PPTP or L2TP dial lacks when the client does not run as root; the dial then
// fails with the remote-access code 5 (access denied) and this says what to grant.
struct RasMissingRight {
    enum class Kind {
        None,
        PppdGroup,       // pppd (setuid root for the group dip) may not be run or is not root's
        PeersFile,       // the package's pppd options file is missing or does not allow an option
        PptpProgram,     // the package's pptp copy is missing (pptp-linux not installed)
        PptpCapability,  // the pptp copy lacks CAP_NET_RAW for its GRE socket
        PptpFolder,      // pptp may not make its call manager's socket in /run/pptp
        IpsecNeedsRoot,  // L2TP with a pre-shared key: strongSwan takes commands from root only
    };
    Kind kind = Kind::None;
    QString path;  // the program or file concerned, where there is one

    bool operator==(const RasMissingRight&) const = default;
};

}  // namespace nuv
