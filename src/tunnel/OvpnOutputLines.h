#pragma once

#include <QString>
#include <optional>

namespace nuv {

// Event codes that OpenVPN's output gives the main window ("OVPNEVENT").
namespace ovpn {
inline constexpr int kTcpConnected = 1;
inline constexpr int kCertificateChecked = 2;
inline constexpr int kTunnelInterface = 3;
inline constexpr int kRouting = 4;
inline constexpr int kCompleted = 5;
inline constexpr int kEnded = 6;
inline constexpr int kRefused = 7;
inline constexpr int kAuthFailed = 8;
inline constexpr int kTapDriverTooOld = 14;
// Linux only: OpenVPN lacks the right (CAP_NET_ADMIN) to create its tunnel device.
inline constexpr int kTunnelDeviceNotPermitted = 16;
}  // namespace ovpn

// The event code of one output line, 0 for none. The Windows program's phrases are kept for
// output of older deployments; the Linux phrases of OpenVPN 2.6 that mean the same sit beside
// them. Case-sensitive; the first phrase of the table that the line contains decides.
int ClassifyOvpnLine(const QString& line);

// The client's tunnel address when the line announces it: the Windows DHCP line
// ("... set a DHCP IP/netmask of 10.8.0.6/255.255.255.252 ..."), or Linux's
// "net_addr_v4_add: 10.8.0.2/24 dev tun0" and "net_addr_ptp_v4_add: 10.9.0.6 peer ...".
std::optional<QString> TunnelAddressInLine(const QString& line);

}  // namespace nuv
