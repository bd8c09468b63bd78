#pragma once

namespace nuv {

// The leak guard from the login to the logout: while it holds, the machine's traffic leaves
// only through the tunnel (and to the service's own hosts). The right to hold it lives in the
// tunnel service; the client only switches it.
class LeakGuardSwitch {
public:
    enum class Result {
        Done,
        NotHere,  // the service does not guard this machine's network (tests, a root client)
        Failed,   // the guard could not be put in place
    };
    virtual ~LeakGuardSwitch() = default;
    virtual Result Switch(bool enable, bool allowLan) = 0;
};

}  // namespace nuv
