/*
 * Turns the command line into a ServiceOptions, or into the reason why it was refused.
 * ParseServiceOptions reads pairs of name and value: a table of member pointers takes the options
 * stored as given, and a chain of branches takes those whose value is checked. The values gather
 * in a local object that is handed out at the very end, so after a problem or --help the result
 * holds no options.
 */
#include "tunneld/ServiceOptions.h"

namespace nuv::tunneld {
namespace {

// Ties an option's name to the text member it fills. A further option whose value needs no check
// takes one more line in the table and no code in the parser.
struct PathOption {
    const char* name;
    QString ServiceOptions::*field;
};

constexpr PathOption kPathOptions[] = {
    {"--config-folder", &ServiceOptions::configFolder},
    {"--group", &ServiceOptions::groupName},
    {"--runtime-folder", &ServiceOptions::runtimeFolder},
    {"--openvpn", &ServiceOptions::openvpn},
    {"--pppd", &ServiceOptions::pppd},
    {"--pptp", &ServiceOptions::pptp},
    {"--xl2tpd", &ServiceOptions::xl2tpd},
    {"--vici-socket", &ServiceOptions::viciSocket},
    {"--listen", &ServiceOptions::listenPath},
    {"--nft", &ServiceOptions::nft},
    {"--resolver-file", &ServiceOptions::resolverFile},
    {"--resolvconf", &ServiceOptions::resolvconf},
};

// Empty text, letters and values above 4294967295 give nothing instead of a 0 that would look like
// an answer. The base is fixed at 10, so "0x10" is refused too.
std::optional<quint32> Number(const QString& text) {
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 10);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

}  // namespace

ParsedOptions ParseServiceOptions(const QStringList& arguments) {
    ParsedOptions parsed;
    ServiceOptions options;
    // Argument 0 is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        // Tested before the check for a value, because --help takes none. It is seen only where a
        // name is expected: in "--group --help" it becomes the group's name.
        if (name == QLatin1StringView("--help")) {
            parsed.help = true;
            return parsed;
        }
        if (i + 1 >= arguments.size()) {
            parsed.problem = QStringLiteral("%1 needs a value").arg(name);
            return parsed;
        }
        // Moves i onto the value, so that the loop's own step reaches the next name. An option
        // given twice keeps its last value.
        const QString& value = arguments[++i];
        bool known = false;
        for (const PathOption& option : kPathOptions) {
            if (name != QLatin1StringView(option.name)) continue;
            options.*option.field = value;
            known = true;
        }
        if (known) continue;
        if (name == QLatin1StringView("--group-id")) {
            const std::optional<quint32> id = Number(value);
            if (!id) {
                parsed.problem = QStringLiteral("--group-id: not a number: %1").arg(value);
                return parsed;
            }
            options.groupId = static_cast<gid_t>(*id);
        } else if (name == QLatin1StringView("--guard-network")) {
            if (value != QLatin1StringView("yes") && value != QLatin1StringView("no")) {
                parsed.problem = QStringLiteral("--guard-network: yes or no, not %1").arg(value);
                return parsed;
            }
            options.guardNetwork = value == QLatin1StringView("yes");
        } else if (name == QLatin1StringView("--connection-fd")) {
            const std::optional<quint32> fd = Number(value);
            // 0, 1 and 2 are standard input, output and error, so 3 is the lowest descriptor
            // accepted.
            if (!fd || *fd < 3 || *fd > 65535) {
                parsed.problem = QStringLiteral("--connection-fd: not a descriptor: %1").arg(value);
                return parsed;
            }
            options.connectionFd = static_cast<int>(*fd);
        } else {
            parsed.problem = QStringLiteral("unknown option %1").arg(name);
            return parsed;
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (options.connectionFd && !options.listenPath.isEmpty()) {
        parsed.problem = QStringLiteral("--listen and --connection-fd exclude each other");
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

// The defaults in this text are typed by hand; a default changed in ServiceOptions has to be
// changed here as well.
QString ServiceUsage() {
    return QStringLiteral(
        "Usage: nuvclient-tunneld [options]\n"
        "Runs the tunnels of NuvClient for root and the members of one group.\n"
        "Without --listen or --connection-fd it serves the socket that systemd passes.\n"
        "  --listen PATH            bind PATH itself (mode 0660, the allowed group)\n"
        "  --connection-fd N        serve the one connected socket N, then exit\n"
        "  --config-folder DIR      client.ovpn, certificates, key, deploy.ini"
        " (default /etc/nuvclient)\n"
        "  --group NAME             the group whose members may ask (default nuvclient)\n"
        "  --group-id N             the group by number instead\n"
        "  --runtime-folder DIR     the tunnels' files go to DIR/private, root's alone\n"
        "                           (default /run/nuvclient)\n"
        "  --openvpn --pppd --pptp --xl2tpd PATH\n"
        "                           the programs (default /usr/sbin/<name>)\n"
        "  --vici-socket PATH       strongSwan's control socket, for L2TP's IPsec\n"
        "                           (default /run/charon.vici)\n"
        "  --nft PATH               nftables' program, for the leak guard"
        " (default /usr/sbin/nft)\n"
        "  --guard-network yes|no   whether this network is the service's to guard and\n"
        "                           to give the tunnel's resolvers"
        " (default yes; no with --connection-fd)\n"
        "  --resolvconf PATH        resolvconf, used where systemd-resolved does not run\n"
        "                           (default /usr/sbin/resolvconf)\n"
        "  --resolver-file PATH     the resolver file written where neither runs\n"
        "                           (default /etc/resolv.conf)\n");
}

}  // namespace nuv::tunneld
