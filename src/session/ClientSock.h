#pragma once

namespace nuv {

// The session-management connection of the current login.
class ClientSock {
public:
    virtual ~ClientSock() = default;

    bool Connected = false;      // the login was sent on a connected socket
    bool AutoReconnect = false;  // a close of the connection starts a reconnect
};

}  // namespace nuv
