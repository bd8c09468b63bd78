#include "tunnel/RasPhases.h"

#include <QRegularExpression>
#include <array>
#include <utility>

#include "tunnel/RasLayer.h"

namespace nuv {

namespace {

struct PhrasePhase {
    const char* phrase;
    bool prefix;                // false: anywhere in the line
    std::array<int, 2> states;  // reached in this order
};

// pppd (nodetach) prints these as the link comes up. "remote IP address" is the last line of
// IPCP, after which the interface is configured and traffic flows.
const std::array kPhrases{
    PhrasePhase{"Connect: ", true, {{ras::kDeviceConnected, ras::kAuthenticate}}},
    PhrasePhase{"authentication succeeded", false, {{ras::kAuthenticated, ras::kAuthProject}}},
    PhrasePhase{"remote IP address ", true, {{ras::kProjected, ras::kConnected}}},
};

// pppd's exit statuses (pppd(8), "EXIT STATUS") to the codes the remote-access service gives
// for the same failure, so the failure messages of the login match.
const std::array<std::pair<int, int>, 20> kExitTable{{
    {0, ras::kErrorPortDisconnected},        // ended without error before the link was up
    {1, ras::kErrorFromDevice},              // fatal error
    {2, ras::kErrorFromDevice},              // bad options
    {3, ras::kErrorFromDevice},              // not run as root
    {4, ras::kErrorNoProjections},           // no ppp support in the kernel
    {5, ras::kErrorUserDisconnection},       // SIGINT, SIGTERM or SIGHUP
    {6, ras::kErrorFromDevice},              // serial port lock failed
    {7, ras::kErrorFromDevice},              // serial port open failed
    {8, ras::kErrorVpnFailed},               // connect script failed
    {9, ras::kErrorVpnFailed},               // pty command (pptp) failed
    {10, ras::kErrorLcpTerminated},          // negotiation failed
    {11, ras::kErrorAuthInternal},           // the peer did not authenticate itself
    {12, ras::kErrorRemoteDisconnection},    // idle time-out
    {13, ras::kErrorRemoteDisconnection},    // connect time limit
    {14, ras::kErrorRemoteDisconnection},    // callback negotiated
    {15, ras::kErrorRequestTimeout},         // peer stopped answering echo requests
    {16, ras::kErrorPortDisconnected},       // hang-up
    {17, ras::kErrorFromDevice},             // loopback detected
    {18, ras::kErrorFromDevice},             // init script failed
    {19, ras::kErrorAuthenticationFailure},  // we failed to authenticate
}};

}  // namespace

PppdLineFacts ReadPppdLine(const QString& line) {
    PppdLineFacts facts;
    for (const PhrasePhase& p : kPhrases) {
        const QLatin1String phrase(p.phrase);
        if (p.prefix ? line.startsWith(phrase) : line.contains(phrase))
            facts.states << p.states[0] << p.states[1];
    }
    static const QRegularExpression kInterface(QStringLiteral("^Using interface (\\S+)"));
    static const QRegularExpression kLocal(QStringLiteral("^local\\s+IP address (\\S+)"));
    if (auto m = kInterface.match(line); m.hasMatch()) facts.interfaceName = m.captured(1);
    if (auto m = kLocal.match(line); m.hasMatch()) facts.localAddress = m.captured(1);
    return facts;
}

Xl2tpdLineFacts ReadXl2tpdLine(const QString& line) {
    static const QRegularExpression kPppdExit(
        QStringLiteral("pppd exited for call .* code (\\d+)"));
    Xl2tpdLineFacts facts;
    if (line.contains(QLatin1String("Listening on IP address"))) {
        facts.listening = true;
    } else if (auto m = kPppdExit.match(line); m.hasMatch()) {
        facts.rasError = RasErrorForPppdExit(m.captured(1).toInt());
    } else if (line.contains(QLatin1String("Maximum retries exceeded"))) {
        facts.rasError = ras::kErrorServerNoResponse;
    }
    return facts;
}

int RasErrorForPppdExit(int exitStatus) {
    for (const auto& [status, code] : kExitTable)
        if (status == exitStatus) return code;
    return ras::kErrorFromDevice;
}

}  // namespace nuv
