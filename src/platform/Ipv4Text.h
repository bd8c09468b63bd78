#pragma once

#include <QString>
#include <QtGlobal>

namespace nuv {

// The value returned for text that is not an IPv4 address (255.255.255.255).
inline constexpr quint32 kIpv4ParseFailure = 0xFFFFFFFFu;

// Dotted text to a 32-bit address in network byte order, parsed as Windows' inet_addr does
// (which glibc matches except for a single blank, which Windows reads as 0.0.0.0).
// The first number of the dotted form is the lowest-addressed byte of the result in memory.
quint32 Ipv4FromText(const QString& text);

// A 32-bit address in network byte order to dotted text.
QString Ipv4ToText(quint32 networkOrder);

}  // namespace nuv
