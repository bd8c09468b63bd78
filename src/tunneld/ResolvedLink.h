#pragma once

#include <QString>
#include <QStringList>

namespace nuv::tunneld {

// systemd-resolved, asked over the system bus to send every name lookup to the tunnel's
// resolvers on the tunnel's link: its servers, the routing domain "~." (all names) and the
// default route for lookups. RevertLink forgets all three; resolved also forgets them by
// itself when the device goes, so a crash of the service leaves nothing behind.
namespace resolved {

// Whether resolved answers on the system bus (without starting it) and does not run in
// another network namespace, where interface numbers mean other links.
bool Answers(QString* why);
bool ConfigureLink(int interfaceIndex, const QStringList& resolvers, QString* why);
void RevertLink(int interfaceIndex);

// Every call is bounded: the service answers its clients on the same thread.
inline constexpr int kCallTimeoutMs = 3000;

}  // namespace resolved
}  // namespace nuv::tunneld
