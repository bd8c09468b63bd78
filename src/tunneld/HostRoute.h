#pragma once

#include <QString>
#include <QtGlobal>

namespace nuv::tunneld {

// A host route to a PPP tunnel's server through the gateway that leads there now, for the time
// of the call: once pppd makes the tunnel the default route, the tunnel's own packets must
// still go the old way. The route goes with the object, so every end of a call removes it.
// A host route to the server that the machine already has is left alone and never removed; a
// server reached without a gateway (on the local link) or not at all needs none.
class HostRoute {
public:
    enum class Outcome { Added, AlreadyThere, OnLink, NoRoute, Failed };

    explicit HostRoute(quint32 server);  // IPv4, network order
    ~HostRoute();

    HostRoute(const HostRoute&) = delete;
    HostRoute& operator=(const HostRoute&) = delete;

    Outcome Result() const { return outcome_; }
    // For the log: what was done and through which gateway.
    QString Describe() const;

private:
    quint32 server_;
    quint32 gateway_ = 0;
    int interfaceIndex_ = 0;
    int error_ = 0;  // errno of a failed lookup or addition
    Outcome outcome_ = Outcome::Failed;
};

}  // namespace nuv::tunneld
