#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "tunnel/RasLayer.h"

namespace nuv {

// The package's pppd options file, /etc/ppp/peers/nuvclient. pppd takes some options only
// from root or from such a file, so a caller without root names it with "call" and leaves
// those options out of its own: noauth, replacedefaultroute and the passwordfd plugin.
inline constexpr char kPeersName[] = "nuvclient";

// The environment variable through which the call names its server to the package's
// ip-pre-up hook, which keeps the way to the server outside the tunnel's default route.
inline constexpr char kServerVariable[] = "NUVCLIENT_SERVER";

// pppd options that carry out a phone-book entry's settings (route, authentication,
// encryption, addresses and name servers from the server). `privileged`: the caller runs as
// root; otherwise the options that pppd takes from root only are left to the peers file.
QStringList PppdEntryOptions(const RasEntry& entry, bool privileged);

// True for a host name or dotted address made only of letters, digits, "." and "-". pppd runs
// its pty command through /bin/sh, so nothing else may reach it from the server answer.
bool IsPlainHostName(const QString& text);

// The whole pppd argument list of a PPTP dial: pppd runs pptp on a pty and reads the password
// from `passwordFd` (the passwordfd plugin), never from its command line. pppd runs the pty
// command with the caller's own rights, so without root `pptpProgram` must be the package's
// copy of pptp that carries CAP_NET_RAW for its GRE socket; the route to the server, which
// pptp could not add then, comes from the package's ip-pre-up hook. `hostRouteByCaller`: the
// caller adds that route itself, so pptp adds none either.
QStringList PptpPppdArguments(const RasEntry& entry, const QString& entryName,
                              const QString& userName, const QString& pptpProgram, int passwordFd,
                              bool privileged, bool hostRouteByCaller = false);

// A word of a pppd options file: double-quoted, with backslash escapes for "\", the quote
// and control characters, so any text stays one word.
QByteArray PppdOptionWord(const QByteArray& text);

// The options file that xl2tpd hands to the pppd it starts for an L2TP call. It carries the
// password, so it lives in a 0600 file of the call's private folder only until pppd has read
// it. pppd reads a file given with "file" with the caller's rights, so without root it names
// the peers file for the privileged options.
QByteArray L2tpPppdOptionsFile(const RasEntry& entry, const QString& entryName,
                               const QString& userName, const QString& password,
                               const QString& logFile, bool privileged);

// xl2tpd's configuration for one call named `entryName` to `server`. Without root xl2tpd
// listens on a port the system picks (a port below 1024 needs a right, and a server answers
// any port) and keeps L2TP out of the kernel, whose pppd plugin is an option for root only.
QByteArray Xl2tpdConfig(const QString& entryName, const QString& server,
                        const QString& pppOptionsFile, bool privileged);

}  // namespace nuv
