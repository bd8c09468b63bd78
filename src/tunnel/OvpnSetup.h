#pragma once

#include <QString>

namespace nuv {

class FormPoster;
class MessagePump;
class Prompt;
class TapAdapter;

// What the OpenVPN tunnel needs from the rest of the client. The server's port, OpenVPN's
// files and its program are the tunnel service's, read from its own configuration.
struct OvpnSetup {
    QString installFolder;
    QString webHost;              // for the bandwidth request
    FormPoster* web = nullptr;    // none: no bandwidth limit
    Prompt* prompt = nullptr;     // the question before a TAP installation
    MessagePump* pump = nullptr;  // waits that keep the main window's events going
    TapAdapter* tap = nullptr;    // none: the kernel's TUN driver, always present
};

}  // namespace nuv
