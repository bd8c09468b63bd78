/*
 * Builds every path of the tunnel from the install folder and lays out OpenVPN's arguments as
 * separate list entries, so a folder name with blanks needs no quoting.
 */
#include "tunnel/OvpnCommandLine.h"

namespace nuv {

OvpnFiles::OvpnFiles(const QString& folder)
    : installFolder(folder),
      program(folder + QStringLiteral("/nuv_openvpn")),
      config(folder + QStringLiteral("/client.ovpn")),
      ca(folder + QStringLiteral("/ca.crt")),
      cert(folder + QStringLiteral("/cl1.crt")),
      key(folder + QStringLiteral("/cl1.key")),
      runRecord(folder + QStringLiteral("/nuv_openvpn.pid")) {}

QStringList OvpnArguments(const OvpnFiles& files, const QString& server, int port,
                          const QString& managementSocket,
                          std::optional<quint32> shaperBytesPerSecond) {
    // "unix" makes OpenVPN take the preceding value as a socket path instead of an address. The
    // query option sends its password questions to that socket.
    QStringList arguments{
        QStringLiteral("--remote"),
        server,
        QString::number(port),
        QStringLiteral("--management"),
        managementSocket,
        QStringLiteral("unix"),
        QStringLiteral("--management-query-passwords"),
        QStringLiteral("--config"),
        files.config,
        QStringLiteral("--ca"),
        files.ca,
        QStringLiteral("--key"),
        files.key,
        QStringLiteral("--cert"),
        files.cert,
        QStringLiteral("--tmp-dir"),
        files.installFolder,
        QStringLiteral("--reneg-sec"),
        QStringLiteral("0"),
    };
    // Tests presence, not value: a limit of 10 Mbit/s arrives here as 1310720, and no limit as an
    // empty optional.
    if (shaperBytesPerSecond)
        arguments << QStringLiteral("--shaper") << QString::number(*shaperBytesPerSecond);
    return arguments;
}

}  // namespace nuv
