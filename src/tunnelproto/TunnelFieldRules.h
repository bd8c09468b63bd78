#pragma once

#include <QString>
#include <optional>

#include "tunnelproto/TunnelMessages.h"

namespace nuv::tunnelproto {

// Limits of the fields, in characters (Unicode code points).
inline constexpr qsizetype kMaxServerLength = 253;  // the longest DNS name
inline constexpr qsizetype kMaxShaperDigits = 10;   // enough for every 32-bit value
inline constexpr qsizetype kMaxUserLength = 256;
inline constexpr qsizetype kMaxPasswordLength = 256;
inline constexpr qsizetype kMaxTextLength = 1024;   // answer and end texts
inline constexpr qsizetype kMaxAddressLength = 15;  // "255.255.255.255"

// Each rule gives nothing when the value is acceptable, otherwise why not (naming the field).
// The service builds command lines and configuration from these values, so the rules admit
// only what a server name, a number or a login can be: no blank, no line break, no leading "-"
// that a program could read as an option.
std::optional<QString> ServerProblem(const QString& server);
std::optional<QString> ShaperProblem(const QString& shaper);
std::optional<QString> UserProblem(const QString& user);
std::optional<QString> PasswordProblem(const QString& password);

// The first field of `request` that breaks its rule, or nothing.
std::optional<QString> FieldProblem(const Request& request);

// The shaper's value in bytes per second; nothing for the empty shaper. Only for a shaper that
// passed its rule.
std::optional<quint32> ShaperValue(const QString& shaper);

// Code points, not UTF-16 units: a limit of 256 characters means 256 of any script.
qsizetype CharacterCount(const QString& text);

}  // namespace nuv::tunnelproto
