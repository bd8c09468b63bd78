#include "tunnel/OvpnOutputReader.h"

#include <QList>

#include "platform/TextCodec.h"
#include "tunnel/OvpnOutputLines.h"

namespace nuv {
namespace {

// OpenVPN's lines are short; output that never ends a line must not grow without bound.
constexpr qsizetype kLongestLine = 64 * 1024;

}  // namespace

std::vector<int> OvpnOutputReader::Feed(const QByteArray& chunk) {
    carried_ += chunk;
    const qsizetype lastBreak = carried_.lastIndexOf('\n');
    std::vector<int> events;
    if (lastBreak < 0) {
        if (carried_.size() > kLongestLine) carried_.remove(0, carried_.size() - kLongestLine);
        return events;
    }
    const QByteArray complete = carried_.left(lastBreak);
    // The rest is kept as it is: trimming it would glue "... Sequence" and " Completed"
    // together without their blank when a read ends right after it.
    carried_.remove(0, lastBreak + 1);

    for (const QByteArray& raw : complete.split('\n')) {
        const QString line = AnsiToWide(raw).trimmed();
        if (line.isEmpty()) continue;
        if (auto address = TunnelAddressInLine(line)) tunnelAddress_ = *address;
        if (const int code = ClassifyOvpnLine(line)) {
            events.push_back(code);
            lastEvent_ = code;
        }
    }
    return events;
}

int OvpnOutputReader::Finish() {
    switch (lastEvent_) {
        case ovpn::kRefused:
        case ovpn::kAuthFailed:
        case ovpn::kTapDriverTooOld:
        case ovpn::kTunnelDeviceNotPermitted:
            return 0;
        default:
            return ovpn::kEnded;
    }
}

}  // namespace nuv
