#include "tunnel/ServiceLeakGuard.h"

#include <QDebug>

#include "tunnel/TunnelServiceChannel.h"

namespace nuv {

using tunnelproto::AnswerCode;

LeakGuardSwitch::Result ServiceLeakGuard::Switch(bool enable, bool allowLan) {
    const ServiceReply reply = channel_.Ask(tunnelproto::Guard{enable, allowLan});
    if (reply.Accepted()) return Result::Done;
    if (reply.outcome == ServiceReply::Outcome::Answered &&
        reply.answer.code == AnswerCode::GuardNotHere)
        return Result::NotHere;
    // No service at all: the tunnel's own request meets the same and says so in its words.
    if (ServiceFailureCode(reply)) return Result::NotHere;
    qWarning("leak guard: %s", qPrintable(reply.answer.text));
    return enable ? Result::Failed : Result::Done;
}

}  // namespace nuv
