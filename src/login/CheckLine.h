#pragma once

#include <QString>

namespace nuv {

class Prompt;

// Whether the line works. With an empty server: a connection to the service's web host
// (its port when WebHost carries one, else 80, as "http://host" would use). Otherwise the
// server's first IPv4 address must accept a TCP connection within 5 seconds on the
// protocol's port: 1723 for PPTP (1), 80 for OpenVPN (2), 1701 for L2TP (3).
bool CheckLine(const QString& server, int protocol, const QString& webHost, Prompt& prompt);

// The first IPv4 address of a host name or dotted text, dotted; empty when it does not resolve.
QString ResolveFirstIpv4(const QString& host);

}  // namespace nuv
