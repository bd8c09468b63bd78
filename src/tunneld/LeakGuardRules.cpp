/*
 * Builds the nft script for the guard as text, without touching the system. Each chain is a list
 * of accept rules followed by rejects, and since the first matching verdict decides, a new accept
 * must be written before Reject(). Addresses and device names pass CanonicalAddress() or
 * IsInterfaceName() before they are put into a rule; a value that fails is left out and noted in
 * the ignored list, while the rest of the table is still built.
 */
#include "tunneld/LeakGuardRules.h"

#include <arpa/inet.h>

namespace nuv::tunneld {
namespace {

// Private ranges, link-local and the multicast that printers and discovery use (local
// multicast, SSDP; IPv6's link- and site-local multicast).
constexpr const char* kLan4 =
    "10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/24, "
    "239.255.255.250, 255.255.255.255";
constexpr const char* kLan6 = "fc00::/7, fe80::/10, ff02::/16, ff05::/16";

// Enough for canonical text only: an IPv6 address has a colon there and an IPv4 address has none.
bool IsIpv6(const QString& canonical) {
    return canonical.contains(u':');
}

QString DestinationMatch(const QString& canonical) {
    return (IsIpv6(canonical) ? QStringLiteral("ip6 daddr ") : QStringLiteral("ip daddr ")) +
           canonical;
}

// Tcp with port 443 gives "tcp dport 443". Gre and Esp are matched by protocol number alone, and
// "meta l4proto" does that for IPv4 and IPv6 alike.
QString TransportMatch(const GuardEndpoint& endpoint) {
    switch (endpoint.transport) {
        case GuardTransport::Tcp:
            return QStringLiteral("tcp dport %1").arg(endpoint.port);
        case GuardTransport::Udp:
            return QStringLiteral("udp dport %1").arg(endpoint.port);
        case GuardTransport::Gre:
            return QStringLiteral("meta l4proto gre");
        case GuardTransport::Esp:
            return QStringLiteral("meta l4proto esp");
    }
    return {};
}

bool HasPort(GuardTransport transport) {
    return transport == GuardTransport::Tcp || transport == GuardTransport::Udp;
}

// Appends indented rules and reasons to a script it only refers to, so that script must outlive
// the writer. It writes no chain headers or closing braces; the caller puts those around the
// rules.
class ScriptWriter {
public:
    explicit ScriptWriter(LeakGuardScript& out) : out_(out) {}

    void Line(const QString& line) { out_.text += QStringLiteral("\t\t") + line + u'\n'; }

    // `owner`: only sockets of that uid may use the path.
    void Endpoints(const QList<GuardEndpoint>& endpoints, const char* what,
                   std::optional<uid_t> owner) {
        for (const GuardEndpoint& endpoint : endpoints) {
            const QString address = CanonicalAddress(endpoint.address);
            if (address.isEmpty()) {
                Ignore(QStringLiteral("%1 address %2: not an IP address")
                           .arg(QLatin1StringView(what), endpoint.address));
                continue;
            }
            // Port 0 is the field's default, so here it means that no port was given.
            if (HasPort(endpoint.transport) && endpoint.port == 0) {
                Ignore(QStringLiteral("%1 %2: port 0").arg(QLatin1StringView(what), address));
                continue;
            }
            QString rule = DestinationMatch(address) + u' ' + TransportMatch(endpoint);
            if (owner && HasPort(endpoint.transport))
                rule += QStringLiteral(" meta skuid %1").arg(*owner);
            Line(rule + QStringLiteral(" accept"));
        }
    }

    void Ignore(const QString& why) { out_.ignored.append(why); }

private:
    LeakGuardScript& out_;
};

// Both rules match the destination only, so they open the way to local addresses on whatever
// interface leads there.
void Lan(ScriptWriter& out) {
    out.Line(QStringLiteral("ip daddr { %1 } accept").arg(QLatin1StringView(kLan4)));
    out.Line(QStringLiteral("ip6 daddr { %1 } accept").arg(QLatin1StringView(kLan6)));
}

// Programs learn at once that the way is shut, instead of waiting for a time-out.
void Reject(ScriptWriter& out) {
    // The reset has to come first, because the general reject below matches TCP as well. In an
    // inet table icmpx picks the ICMP or ICMPv6 form to suit the packet.
    out.Line(QStringLiteral("meta l4proto tcp reject with tcp reset"));
    out.Line(QStringLiteral("reject with icmpx admin-prohibited"));
}

}  // namespace

// Parsing and printing again gives one spelling per address: "FE80:0:0:0:0:0:0:1" comes back as
// "fe80::1". Host names, prefixes such as "/24" and zones such as "%eth0" fail both parsers and
// give an empty string.
QString CanonicalAddress(const QString& text) {
    if (text.isEmpty() || text.size() > INET6_ADDRSTRLEN) return {};
    // toLatin1() replaces characters it cannot hold, so the comparison with the original text
    // below catches them.
    const QByteArray raw = text.toLatin1();
    // The C library reads up to the first NUL: "10.8.0.1\0more" must not pass as 10.8.0.1.
    if (QString::fromLatin1(raw) != text || raw.contains('\0')) return {};
    char canonical[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (::inet_pton(AF_INET, raw.constData(), &v4) == 1)
        return QString::fromLatin1(::inet_ntop(AF_INET, &v4, canonical, sizeof canonical));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, raw.constData(), &v6) == 1)
        return QString::fromLatin1(::inet_ntop(AF_INET6, &v6, canonical, sizeof canonical));
    return {};
}

// The kernel's limit is 16 bytes with the closing NUL, hence 15. The permitted characters include
// no quote, space or line break, so an accepted name cannot end the quoted string it is written
// into.
bool IsInterfaceName(const QString& name) {
    if (name.isEmpty() || name.size() > 15 || name == u'.' || name == QStringLiteral(".."))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '_' || u == '.' || u == '-';
        if (!ok) return false;
    }
    return true;
}

LeakGuardScript BuildLeakGuardScript(const LeakGuardInput& input) {
    LeakGuardScript script;
    ScriptWriter out(script);
    const QString table = QStringLiteral("inet ") + QLatin1StringView(kGuardTableName);

    // Stays empty for a rejected name too, and the table is then built as if no tunnel were up.
    QString device;
    if (!input.tunnelDevice.isEmpty()) {
        if (IsInterfaceName(input.tunnelDevice))
            device = input.tunnelDevice;
        else
            out.Ignore(
                QStringLiteral("tunnel device %1: not an interface name").arg(input.tunnelDevice));
    }

    // Adding first makes the deletion valid when there is no table yet; the file is one
    // transaction, so the old table is replaced without a moment of neither.
    script.text = QStringLiteral("table %1\ndelete table %1\ntable %1 {\n").arg(table);

    script.text += QStringLiteral(
        "\tchain output {\n"
        "\t\ttype filter hook output priority 0; policy drop;\n");
    // Programs on this machine talk to each other over loopback, which the drop policy would
    // otherwise cut off.
    out.Line(QStringLiteral("oifname \"lo\" accept"));
    if (!device.isEmpty()) out.Line(QStringLiteral("oifname \"%1\" accept").arg(device));
    // The machine keeps its own address: DHCP and IPv6's neighbour discovery.
    out.Line(QStringLiteral("udp sport 68 udp dport 67 accept"));
    out.Line(QStringLiteral("meta nfproto ipv6 udp sport 546 udp dport 547 accept"));
    out.Line(
        QStringLiteral("icmpv6 type { nd-router-solicit, nd-neighbor-solicit, "
                       "nd-neighbor-advert, mld-listener-report, mld2-listener-report } "
                       "accept"));
    // These paths carry the service's uid, while the service hosts below are open to all users.
    out.Endpoints(input.tunnelServer, "tunnel server", input.serviceUid);
    out.Endpoints(input.serviceHosts, "service host", std::nullopt);
    if (device.isEmpty()) {
        QList<GuardEndpoint> dns;
        for (const QString& resolver : input.resolvers) {
            // Each resolver makes two endpoints, so checking it here reports a bad one once
            // instead of twice.
            if (CanonicalAddress(resolver).isEmpty()) {
                out.Ignore(QStringLiteral("resolver %1: not an IP address").arg(resolver));
                continue;
            }
            dns.append({resolver, GuardTransport::Udp, 53});
            // DNS falls back to TCP when an answer is too long for UDP, so both are opened.
            dns.append({resolver, GuardTransport::Tcp, 53});
        }
        out.Endpoints(dns, "resolver", std::nullopt);
    }
    if (input.allowLan) Lan(out);
    Reject(out);
    script.text += QStringLiteral("\t}\n");

    // Forwarded traffic (containers, virtual machines, a shared connection) leaves through the
    // tunnel or not at all.
    script.text += QStringLiteral(
        "\tchain forward {\n"
        "\t\ttype filter hook forward priority 0; policy drop;\n");
    if (!device.isEmpty()) {
        out.Line(QStringLiteral("oifname \"%1\" accept").arg(device));
        // Packets coming back from the tunnel to a container or virtual machine leave by another
        // interface, so the rule above does not match them.
        out.Line(QStringLiteral("iifname \"%1\" accept").arg(device));
    }
    if (input.allowLan) Lan(out);
    Reject(out);
    script.text += QStringLiteral("\t}\n}\n");
    return script;
}

}  // namespace nuv::tunneld
