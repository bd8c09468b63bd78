/*
 * Turns the management socket's report of a tunnel coming up into a checked list of resolvers.
 * UpDownReport::Feed takes the lines one by one and collects the variables; when it returns true,
 * its environment is complete and can go to PushedDnsFrom. That picks out the device and the
 * pushed options, and lets an address through only if it parses, could lie beyond the tunnel and
 * fits the limit. Refused values are kept as log text with a reason.
 */
#include "tunneld/PushedDns.h"

#include <arpa/inet.h>

#include <map>

#include "tunneld/LeakGuardRules.h"

namespace nuv::tunneld {
namespace {

const QByteArray kForeignOption = QByteArrayLiteral("foreign_option_");

// The server's words go to the log only as short printable text.
QString ForLog(const QByteArray& raw) {
    QString text;
    for (const char c : raw.left(80)) {
        const auto u = static_cast<unsigned char>(c);
        text += u >= 0x20 && u < 0x7f ? QChar(u) : QChar(u'?');
    }
    return raw.size() > 80 ? text + QStringLiteral("...") : text;
}

// Addresses that cannot be a resolver at the tunnel's far end: a name server there is reached
// through the tunnel, never on this machine, its link or a multicast group.
bool IsReachableResolver(const QString& canonical) {
    const QByteArray raw = canonical.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, raw.constData(), &v4) == 1) {
        const quint32 a = ntohl(v4.s_addr);
        const quint32 first = a >> 24;
        return a != 0 && first != 127 && (a >> 16) != 0xA9FE && first < 224;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, raw.constData(), &v6) != 1) return false;
    return !IN6_IS_ADDR_UNSPECIFIED(&v6) && !IN6_IS_ADDR_LOOPBACK(&v6) &&
           !IN6_IS_ADDR_LINKLOCAL(&v6) && !IN6_IS_ADDR_MULTICAST(&v6) && !IN6_IS_ADDR_V4MAPPED(&v6);
}

}  // namespace

PushedDns PushedDnsFrom(const QMap<QByteArray, QByteArray>& environment) {
    PushedDns pushed;
    const QByteArray device = environment.value(QByteArrayLiteral("dev"));
    if (IsInterfaceName(QString::fromLatin1(device)))
        pushed.device = QString::fromLatin1(device);
    else
        pushed.ignored.append(
            QStringLiteral("device \"%1\": not an interface name").arg(ForLog(device)));

    // OpenVPN numbers the options in the order the server pushed them, from 1.
    std::map<quint32, QByteArray> options;
    // The map is keyed by number because the environment is sorted by bytes, which puts
    // foreign_option_10 before foreign_option_2. Suffixes that are not a number above 0 are
    // skipped.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (!it.key().startsWith(kForeignOption)) continue;
        bool ok = false;
        const quint32 n = it.key().mid(kForeignOption.size()).toUInt(&ok, 10);
        if (ok && n > 0) options.emplace(n, it.value());
    }

    for (const auto& [n, option] : options) {
        const QList<QByteArray> words = option.split(' ');
        const bool isDns = words.size() >= 2 && words[0] == "dhcp-option" &&
                           (words[1] == "DNS" || words[1] == "DNS6");
        if (!isDns) {
            pushed.ignored.append(QStringLiteral("\"%1\": not a resolver").arg(ForLog(option)));
            continue;
        }
        // Exactly three words are needed: a missing address, a trailing word or a doubled space
        // (which splits into an empty word) leaves `address` empty and the option is refused.
        const QString address =
            words.size() == 3 ? CanonicalAddress(QString::fromLatin1(words[2])) : QString();
        if (address.isEmpty()) {
            pushed.ignored.append(QStringLiteral("\"%1\": not one IP address").arg(ForLog(option)));
        } else if (!IsReachableResolver(address)) {
            pushed.ignored.append(
                QStringLiteral("\"%1\": not a resolver beyond the tunnel").arg(ForLog(option)));
        } else if (pushed.resolvers.contains(address)) {
            // Checked before the limit, so with three resolvers kept a repeat of one passes
            // silently, while a fourth different address is logged as too many.
            continue;
        } else if (pushed.resolvers.size() >= kMaxPushedResolvers) {
            pushed.ignored.append(QStringLiteral("\"%1\": more than %2 resolvers")
                                      .arg(ForLog(option))
                                      .arg(kMaxPushedResolvers));
        } else {
            pushed.resolvers.append(address);
        }
    }
    return pushed;
}

bool UpDownReport::Feed(const QByteArray& line) {
    const QByteArray text = line.trimmed();
    if (text == ">UPDOWN:UP") {
        reading_ = Reading::Up;
        environment_.clear();
        return false;
    }
    if (text == ">UPDOWN:DOWN") {
        // The state is tracked so that a down report's variables are passed over and its END does
        // not return true. The variables of the last up report stay as they were.
        reading_ = Reading::Down;
        return false;
    }
    const QByteArray prefix = QByteArrayLiteral(">UPDOWN:ENV,");
    if (reading_ == Reading::Nothing || !text.startsWith(prefix)) return false;
    const QByteArray variable = text.mid(prefix.size());
    if (variable == "END") {
        const bool up = reading_ == Reading::Up;
        reading_ = Reading::Nothing;
        return up;
    }
    // END is handled above this limit, so a report that was cut off still completes.
    if (reading_ != Reading::Up || environment_.size() >= kMaxVariables) return false;
    // Only the first '=' splits, so a value may contain more of them: "a=b=c" gives name "a" and
    // value "b=c". A line with no '=' or an empty name is dropped.
    const qsizetype equals = variable.indexOf('=');
    if (equals <= 0) return false;
    environment_.insert(variable.left(equals), variable.mid(equals + 1));
    return false;
}

}  // namespace nuv::tunneld
