/*
 * Tests a line by opening a TCP connection and closing it at once; no data is sent. CheckLine
 * picks host, port and time limit, and Reachable resolves the name and connects.
 */
#include "login/CheckLine.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

#include "session/CSocketWithTimeout.h"

namespace nuv {
namespace {

constexpr int kServerCheckSeconds = 5;
constexpr int kWebCheckSeconds = 5;

// An unknown protocol gives port 0, which Reachable reports as not reachable without opening a
// socket.
int ProtocolPort(int protocol) {
    switch (protocol) {
        case 1: return 1723;
        case 2: return 80;
        case 3: return 1701;
        default: return 0;
    }
}

bool Reachable(const QString& host, int port, int seconds, Prompt& prompt) {
    const QString address = ResolveFirstIpv4(host);
    if (address.isEmpty() || port <= 0) return false;
    CSocketWithTimeout socket(prompt);
    if (!socket.Create()) return false;
    const bool connected = socket.ConnectWithTimeout(address, port, seconds);
    socket.Close();
    return connected;
}

}  // namespace

QString ResolveFirstIpv4(const QString& host) {
    QHostAddress literal;
    // A dotted IPv4 address is answered here without a lookup; fromName blocks the calling thread
    // until the lookup ends.
    if (literal.setAddress(host) && literal.protocol() == QAbstractSocket::IPv4Protocol)
        return literal.toString();
    for (const QHostAddress& address : QHostInfo::fromName(host).addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol) return address.toString();
    return {};
}

bool CheckLine(const QString& server, int protocol, const QString& webHost, Prompt& prompt) {
    if (server.isEmpty()) {
        // The scheme is needed for parsing: in a bare "host:8080", QUrl would take "host" as the
        // scheme.
        const QUrl url(QStringLiteral("http://") + webHost);
        return Reachable(url.host(), url.port(80), kWebCheckSeconds, prompt);
    }
    return Reachable(server, ProtocolPort(protocol), kServerCheckSeconds, prompt);
}

}  // namespace nuv
