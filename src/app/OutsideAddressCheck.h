#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace nuv {

// Whether deploy.ini's IpEchoUrl can be asked: an https address with a host. Anything else
// (plain http above all, which anybody on the way could answer) leaves the check off.
bool IsUsableEchoUrl(const QString& url);

// The address in an echo service's answer, or empty when the answer is not one. The answer
// comes from outside and is trusted with nothing: only a dotted IPv4 address of at most 15
// characters counts, each part a decimal number up to 255 without leading zeros (which other
// readers take for octal). Blanks and line ends around it are allowed, as echo services add them.
QString OutsideAddressFromAnswer(const QByteArray& body);

// What the Internet sees of this PC after a switch: decides when to ask the address-echo
// service, which answer still counts and what it means. It never asks anything itself; the
// caller sends the asks it is told to and hands the answers back.
//
//   OutsideAddressCheck check(deploy.IpEchoUrl);
//   if (auto ticket = check.Switched("203.0.113.10")) ask(*ticket);   // on ChangeIpDone
//   switch (check.Answered(ticket, body)) { ... }                      // on the answer
class OutsideAddressCheck {
public:
    // An answer's meaning, for the caller to act on.
    enum class Outcome {
        Stale,         // a newer switch or a lost tunnel made it worthless: nothing to do
        AskAgain,      // no answer; one more try with the same ticket
        NoAnswer,      // no answer on the last try: nothing shown
        NotAnAddress,  // an answer that is no address: nothing shown
        Same,          // the Internet sees the switched address
        Differs,       // the Internet sees another address than the switched one
    };

    // Two tries per switch: one lost packet should not hide the answer, and a service that
    // is down should not be asked without end.
    static constexpr int kMaxAttempts = 2;

    explicit OutsideAddressCheck(const QString& echoUrl);

    bool Enabled() const { return !url_.isEmpty(); }
    const QString& Url() const { return url_; }

    // The server confirmed a switch to `address`: the old outside address no longer holds.
    // The ticket of the ask to send, or nothing when the check is off.
    std::optional<quint64> Switched(const QString& address);
    // The tunnel went down or the subscriber logged out: nothing outstanding counts any more.
    void Forget();
    // The answer to the ask of `ticket`: its body, or nothing when none came (refused, time-out,
    // an error status).
    Outcome Answered(quint64 ticket, const std::optional<QByteArray>& body);

    // The address the Internet sees since the last switch; empty until a valid answer.
    const QString& OutsideAddress() const { return outside_; }
    // The address switched to, which the answer is compared with.
    const QString& SwitchedAddress() const { return switched_; }

private:
    QString url_;
    QString switched_;
    QString outside_;
    quint64 ticket_ = 0;
    int attempts_ = 0;
    bool waiting_ = false;
};

}  // namespace nuv
