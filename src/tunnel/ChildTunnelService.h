#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

namespace nuv {

// How a client running as root starts the tunnel service as its own child where no system
// service answers (tests and the demo world): the program and its arguments, the connected
// socket always on descriptor 3.
struct ChildServiceCommand {
    QString program;
    QStringList arguments;
    bool operator==(const ChildServiceCommand&) const = default;
};

struct ChildServiceDecision {
    std::optional<ChildServiceCommand> command;  // none: no child may be started
    QString problem;                             // why not
    QStringList ignored;  // program paths left out because they are not safe for root
};

// The child's command for a client whose program lies in `serviceFolder` (where
// nuvclient-tunneld must lie too) and whose install folder holds the deployment's OpenVPN
// files. Root runs every program the child is given, so the service program must be safe for
// root (platform/TrustedPath.h) or there is no child; the OpenVPN program is the install
// folder's nuv_openvpn, the remote-access programs today's defaults or their NUV_PPPD,
// NUV_PPTP and NUV_XL2TPD overrides, and strongSwan's control socket the default or its
// NUV_VICI_SOCKET override; the leak guard and the tunnel's resolvers only with
// NUV_GUARD_NETWORK=yes. An override that is not
// safe is ignored for the default; a path that is still not safe is not passed, so the service
// falls back on its own default, which it checks itself.
ChildServiceDecision DecideChildService(const QString& serviceFolder, const QString& installFolder,
                                        const QProcessEnvironment& environment);

}  // namespace nuv
