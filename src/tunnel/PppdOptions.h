#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "tunnel/RasLayer.h"

namespace nuv {

// pppd options that carry out a phone-book entry's settings (route, authentication,
// encryption, addresses and name servers from the server).
QStringList PppdEntryOptions(const RasEntry& entry);

// True for a host name or dotted address made only of letters, digits, "." and "-". pppd runs
// its pty command through /bin/sh, so nothing else may reach it from the server answer.
bool IsPlainHostName(const QString& text);

// The whole pppd argument list of a PPTP dial: pppd runs pptp on a pty and reads the password
// from `passwordFd` (the passwordfd plugin), never from its command line.
// `hostRouteByCaller`: the caller adds the route to the server itself, so pptp adds none.
QStringList PptpPppdArguments(const RasEntry& entry, const QString& entryName,
                              const QString& userName, const QString& pptpProgram, int passwordFd,
                              bool hostRouteByCaller = false);

// A word of a pppd options file: double-quoted, with backslash escapes for "\", the quote
// and control characters, so any text stays one word.
QByteArray PppdOptionWord(const QByteArray& text);

// The options file that xl2tpd hands to the pppd it starts for an L2TP call. It carries the
// password, so it lives in a 0600 file of the call's private folder only until pppd has read
// it.
QByteArray L2tpPppdOptionsFile(const RasEntry& entry, const QString& entryName,
                               const QString& userName, const QString& password,
                               const QString& logFile);

// xl2tpd's configuration for one call named `entryName` to `server`. xl2tpd keeps its default
// port 1701: the servers' IPsec policy matches udp/l2tp.
QByteArray Xl2tpdConfig(const QString& entryName, const QString& server,
                        const QString& pppOptionsFile);

}  // namespace nuv
