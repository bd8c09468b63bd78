/*
 * Turns host names and resolver files into the addresses that a guard should let through.
 * DeploymentHosts splits the settings into hosts and ports, ResolveGuardHost pairs each address
 * with each port, and Lookup finds the addresses. ResolversFrom works apart from these and only
 * reads files. An entry that cannot be used becomes a line of text for the caller and does not
 * stop the others. Lookups block the calling thread until the system's resolver answers.
 */
#include "tunneld/GuardHosts.h"

#include <netdb.h>
#include <sys/socket.h>

#include <QFile>
#include <QRegularExpression>

#include "tunnelproto/TunnelFieldRules.h"

namespace nuv::tunneld {
namespace {

QStringList Lookup(const QString& host, QString* problem) {
    // A literal address needs no name lookup and comes back in its canonical spelling.
    if (!CanonicalAddress(host).isEmpty()) return {CanonicalAddress(host)};
    // The text is checked before it reaches the system's resolver, so what is no host name causes
    // no query.
    if (tunnelproto::ServerProblem(host)) {
        *problem = QStringLiteral("host %1: not a host name").arg(host);
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo lists each address several times, once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(host.toLatin1().constData(), nullptr, &hints, &found);
    if (error != 0) {
        *problem =
            QStringLiteral("host %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(error)));
        return {};
    }
    QStringList addresses;
    for (const addrinfo* i = found; i; i = i->ai_next) {
        char text[NI_MAXHOST] = {};
        // NI_NUMERICHOST gives the address as text for both IPv4 and IPv6 without a reverse
        // lookup.
        if (::getnameinfo(i->ai_addr, i->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) != 0)
            continue;
        const QString address = CanonicalAddress(QString::fromLatin1(text));
        // Comparing canonical text makes two spellings of one address count as the same.
        if (!address.isEmpty() && !addresses.contains(address)) addresses.append(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

}  // namespace

GuardHosts ResolveGuardHost(const QString& host,
                            const QList<std::pair<GuardTransport, quint16>>& paths) {
    GuardHosts hosts;
    QString problem;
    const QStringList addresses = Lookup(host, &problem);
    if (!problem.isEmpty()) hosts.ignored.append(problem);
    // Each address gets each path: two addresses with ports 443 and 80 make four endpoints.
    for (const QString& address : addresses)
        for (const auto& [transport, port] : paths)
            hosts.endpoints.append({address, transport, port});
    return hosts;
}

GuardHosts DeploymentHosts(const QString& webHost, const QString& reportHost, int reportPort) {
    GuardHosts hosts;
    // "host:port" for test deployments; the same port then serves https and http.
    static const QRegularExpression withPort(QStringLiteral("^([^:]+):([0-9]{1,5})$"));
    QString name = webHost;
    QList<std::pair<GuardTransport, quint16>> webPaths{{GuardTransport::Tcp, 443},
                                                       {GuardTransport::Tcp, 80}};
    // "host:8443" gives TCP 8443 alone. "host:70000" matches too, but the port is out of range, so
    // the name is used with 443 and 80. A bare IPv6 address has several colons, does not match and
    // stays whole.
    if (const QRegularExpressionMatch m = withPort.match(webHost); m.hasMatch()) {
        const int port = m.captured(2).toInt();
        name = m.captured(1);
        if (port >= 1 && port <= 65535) webPaths = {{GuardTransport::Tcp, quint16(port)}};
    }
    // The two parts are independent: a report port out of range costs only the report host, which
    // is then not looked up, and the web endpoints remain.
    for (const GuardHosts& part :
         {ResolveGuardHost(name, webPaths),
          reportPort >= 1 && reportPort <= 65535
              ? ResolveGuardHost(reportHost, {{GuardTransport::Udp, quint16(reportPort)}})
              : GuardHosts{{}, {QStringLiteral("report port %1: not a port").arg(reportPort)}}}) {
        hosts.endpoints += part.endpoints;
        hosts.ignored += part.ignored;
    }
    return hosts;
}

QStringList ResolversFrom(const QStringList& files, QStringList* ignored) {
    QStringList resolvers;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // A resolver file is small; a huge one is not read past this.
        const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
        for (const QByteArray& raw : lines) {
            // simplified() turns tabs and repeated spaces into single spaces, so splitting at a
            // space gives clean words.
            const QList<QByteArray> words = raw.simplified().split(' ');
            // Other keywords, comments and a bare "nameserver" are passed over silently; they are
            // not errors in this format.
            if (words.size() < 2 || words[0] != "nameserver") continue;
            const QString text = QString::fromLatin1(words[1]);
            const QString address = CanonicalAddress(text);
            if (address.isEmpty())
                ignored->append(
                    QStringLiteral("%1: resolver %2: not an IP address").arg(path, text));
            else if (!resolvers.contains(address))
                resolvers.append(address);
        }
    }
    return resolvers;
}

}  // namespace nuv::tunneld
