/*
 * Checks the echo address, reads an IPv4 address out of an answer, and keeps the state of one
 * question per switch. Switched opens a question and returns its ticket; Answered accepts only
 * that ticket while waiting_ is set, and clears waiting_ on a final outcome. Forget moves the
 * ticket on, which is what cuts off answers to older questions.
 */
#include "app/OutsideAddressCheck.h"

#include <QStringList>
#include <QUrl>

namespace nuv {
namespace {

constexpr qsizetype kMaxAddressChars = 15;  // "255.255.255.255"

bool IsAddressPart(QStringView part) {
    if (part.isEmpty() || part.size() > 3) return false;
    for (QChar c : part)
        if (c < u'0' || c > u'9') return false;
    // "0" passes, "01" does not.
    if (part.size() > 1 && part.front() == u'0') return false;
    return part.toInt() <= 255;
}

}  // namespace

bool IsUsableEchoUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == u"https" && !parsed.host().isEmpty() &&
           url.startsWith(u"https://", Qt::CaseInsensitive);
}

QString OutsideAddressFromAnswer(const QByteArray& body) {
    // Anything longer cannot be an address with blanks around it worth reading.
    if (body.size() > 64) return {};
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxAddressChars) return {};
    const QString text = QString::fromLatin1(trimmed);
    const QStringList parts = text.split(u'.');
    // "1.2.3" stops here; "1..2.3" has four parts and fails on the empty one.
    if (parts.size() != 4) return {};
    for (const QString& part : parts)
        if (!IsAddressPart(part)) return {};
    return text;
}

OutsideAddressCheck::OutsideAddressCheck(const QString& echoUrl)
    : url_(IsUsableEchoUrl(echoUrl) ? echoUrl : QString()) {}

std::optional<quint64> OutsideAddressCheck::Switched(const QString& address) {
    // Must come first, since it clears switched_ and makes the ticket returned below.
    Forget();
    if (!Enabled()) return std::nullopt;
    switched_ = address;
    attempts_ = 1;
    waiting_ = true;
    return ticket_;
}

void OutsideAddressCheck::Forget() {
    // A new ticket makes every answer still on its way stale.
    ++ticket_;
    waiting_ = false;
    attempts_ = 0;
    outside_.clear();
    switched_.clear();
}

OutsideAddressCheck::Outcome OutsideAddressCheck::Answered(quint64 ticket,
                                                           const std::optional<QByteArray>& body) {
    if (!waiting_ || ticket != ticket_) return Outcome::Stale;
    if (!body) {
        if (attempts_ < kMaxAttempts) {
            // The ticket and waiting_ stay as they are, so the second try is still accepted; its
            // failure finds attempts_ at 2 and ends in NoAnswer.
            ++attempts_;
            return Outcome::AskAgain;
        }
        waiting_ = false;
        return Outcome::NoAnswer;
    }
    waiting_ = false;
    const QString address = OutsideAddressFromAnswer(*body);
    if (address.isEmpty()) return Outcome::NotAnAddress;
    outside_ = address;
    return address == switched_ ? Outcome::Same : Outcome::Differs;
}

}  // namespace nuv
