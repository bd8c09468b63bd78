#pragma once

#include <QString>

namespace nuv {

class Prompt;

// A small blocking TCP socket whose connect gives up after a time-out (the reachability probe
// of the login). The caller creates it, connects, and closes it or lets it go.
class CSocketWithTimeout {
public:
    explicit CSocketWithTimeout(Prompt& prompt) : prompt_(prompt) {}
    ~CSocketWithTimeout();
    CSocketWithTimeout(const CSocketWithTimeout&) = delete;
    CSocketWithTimeout& operator=(const CSocketWithTimeout&) = delete;

    // A stream socket; false when the system gives none.
    bool Create();
    // Connects to the dotted IPv4 `address` and `port`. With 0 seconds or less a plain
    // blocking connect; otherwise true only when the connection is up within `seconds`.
    bool ConnectWithTimeout(const QString& address, int port, int seconds);
    void Close();
    int Handle() const { return fd_; }

private:
    Prompt& prompt_;
    int fd_ = -1;
};

}  // namespace nuv
