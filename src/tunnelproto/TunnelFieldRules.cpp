/*
 * Checks the text fields of a request and gives either nothing or a message that starts with the
 * field's name. FieldProblem picks the checks by the request's alternative and stops at the first
 * failure; the user and password rules share LoginTextProblem with different minimums. The
 * functions keep no state, so the one order that matters is that a shaper passes ShaperProblem
 * before ShaperValue converts it.
 */
#include "tunnelproto/TunnelFieldRules.h"

namespace nuv::tunnelproto {
namespace {

// Compares against ASCII ranges, so letters and digits of other scripts are refused; an
// internationalized name passes in its ASCII form.
bool IsServerCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
           u == '-';
}

bool HasControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

std::optional<QString> LoginTextProblem(const char* field, const QString& text, qsizetype minimum,
                                        qsizetype maximum) {
    // Counts code points to match the limits in the header; size() would count a character outside
    // the BMP twice.
    const qsizetype length = CharacterCount(text);
    if (length < minimum) return QStringLiteral("%1: empty").arg(QLatin1StringView(field));
    if (length > maximum)
        return QStringLiteral("%1: longer than %2 characters")
            .arg(QLatin1StringView(field))
            .arg(maximum);
    if (HasControlCharacter(text))
        return QStringLiteral("%1: contains a control character").arg(QLatin1StringView(field));
    return std::nullopt;
}

}  // namespace

qsizetype CharacterCount(const QString& text) {
    qsizetype count = 0;
    // A surrogate pair is two QChars; skipping its low half counts the pair once, so "a" followed
    // by an emoji stored as a pair gives 2, not 3.
    for (const QChar c : text)
        if (!c.isLowSurrogate()) ++count;
    return count;
}

std::optional<QString> ServerProblem(const QString& server) {
    if (server.isEmpty()) return QStringLiteral("server: empty");
    if (server.size() > kMaxServerLength)
        return QStringLiteral("server: longer than %1 characters").arg(kMaxServerLength);
    for (const QChar c : server)
        if (!IsServerCharacter(c))
            return QStringLiteral("server: only letters, digits, '.' and '-' are allowed");
    if (server.startsWith(u'-')) return QStringLiteral("server: starts with '-'");
    return std::nullopt;
}

std::optional<QString> ShaperProblem(const QString& shaper) {
    if (shaper.isEmpty()) return std::nullopt;
    // This bound also keeps the sum below from overflowing: ten digits reach at most 9999999999,
    // far inside 64 bits. Leading zeros count as digits.
    if (shaper.size() > kMaxShaperDigits)
        return QStringLiteral("shaper: more than %1 digits").arg(kMaxShaperDigits);
    quint64 value = 0;
    for (const QChar c : shaper) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return QStringLiteral("shaper: not a decimal number");
        value = value * 10 + (c.unicode() - '0');
    }
    // Ten digits can still exceed 32 bits: "4294967295" passes, "4294967296" is refused here.
    if (value > 0xffffffffULL) return QStringLiteral("shaper: above 4294967295");
    return std::nullopt;
}

std::optional<QString> UserProblem(const QString& user) {
    return LoginTextProblem("user", user, 1, kMaxUserLength);
}

std::optional<QString> PasswordProblem(const QString& password) {
    // The minimum of 0 lets an empty password through, while an empty user is refused.
    return LoginTextProblem("password", password, 0, kMaxPasswordLength);
}

std::optional<QString> FieldProblem(const Request& request) {
    // One overload for each alternative of Request: std::visit does not compile if a new request
    // type is left without one.
    struct Check {
        std::optional<QString> operator()(const OpenVpnUp& r) const {
            if (auto p = ServerProblem(r.server)) return p;
            if (auto p = ShaperProblem(r.shaper)) return p;
            if (auto p = UserProblem(r.user)) return p;
            return PasswordProblem(r.password);
        }
        std::optional<QString> operator()(const PptpUp& r) const {
            if (auto p = ServerProblem(r.server)) return p;
            if (auto p = UserProblem(r.user)) return p;
            return PasswordProblem(r.password);
        }
        std::optional<QString> operator()(const L2tpUp& r) const {
            if (auto p = ServerProblem(r.server)) return p;
            if (auto p = UserProblem(r.user)) return p;
            return PasswordProblem(r.password);
        }
        std::optional<QString> operator()(const Down&) const { return std::nullopt; }
        std::optional<QString> operator()(const Status&) const { return std::nullopt; }
        std::optional<QString> operator()(const ResetSiteConnections&) const {
            return std::nullopt;
        }
        std::optional<QString> operator()(const Guard&) const { return std::nullopt; }
    };
    return std::visit(Check{}, request);
}

std::optional<quint32> ShaperValue(const QString& shaper) {
    if (shaper.isEmpty()) return std::nullopt;
    // The rule has capped the value at 4294967295, so the cast drops no bits.
    return static_cast<quint32>(shaper.toULongLong());
}

}  // namespace nuv::tunnelproto
