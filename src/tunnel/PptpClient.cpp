/*
 * Dials, queries and ends a PPTP or L2TP connection through the remote-access layer. Connect hangs
 * up leftovers, rewrites the phone-book entry, stores the pre-shared key for L2TP and then dials.
 * The handle it leaves in connection_ is what Disconnect and the status, address and statistics
 * queries hand back to the layer. A query the layer refuses yields the last known state, an empty
 * address or zero counters.
 */
#include "tunnel/PptpClient.h"

#include <QDir>

#include "platform/MessagePump.h"
#include "platform/Prompt.h"
#include "tunnel/RasVpnEntry.h"
#include "tunnel/TunnelEvents.h"

namespace nuv {

namespace {

const QString kEntryName = QStringLiteral("NUV");
constexpr int kMaxConnections = 20;

}  // namespace

PptpClient::PptpClient(quint32 protocol, PptpSetup setup)
    : protocol_(protocol), s_(std::move(setup)) {
    QDir().mkpath(s_.installFolder);
    phoneBook_ = s_.installFolder + QStringLiteral("/NUVRasEntry");
}

RasEntry PptpClient::EntryFor(quint32 protocol, const QString& server) {
    return VpnRasEntry(protocol == kPptp, server);
}

void PptpClient::Stop() {
    QList<RasConnInfo> active;
    int count = 0;
    // More connections than fit, or no answer: nothing is hung up.
    if (s_.layer->EnumConnections(kMaxConnections, &active, &count) != ras::kSuccess) return;
    for (const RasConnInfo& c : active) {
        if (c.entryName != kEntryName) continue;  // case matters: "nuv" is someone else's
        if (s_.layer->HangUp(c.handle) != ras::kSuccess) break;
    }
}

int PptpClient::Connect(TunnelEvents* window, const QString& userName, const QString& password,
                        const QString& server) {
    Stop();
    RasDialParams params{kEntryName, userName, password};
    status_ = {};
    int rc = s_.layer->SetEntryProperties(phoneBook_, kEntryName, EntryFor(protocol_, server));
    // Credentials attach to an entry by name, so the key follows the entry and precedes the dial.
    // Only a failure here prompts the user; the other codes just go back to the caller.
    if (rc == ras::kSuccess && protocol_ != kPptp) {
        RasCredentials key;
        key.mask = ras::kCredentialsPreSharedKey;
        key.password = s_.preSharedKey;
        rc = s_.layer->SetCredentials(phoneBook_, kEntryName, key);
        if (rc != ras::kSuccess) {
            s_.prompt->Notify(QStringLiteral("RasSetCredentials failed with error %1").arg(rc));
            return rc;
        }
    }
    if (rc != ras::kSuccess) return rc;
    // Until Dial returns, queries see the null handle instead of the previous connection's.
    // Progress notices are queued on this thread, so connection_ holds the new handle before the
    // window gets the first one. The notifier keeps the bare pointer, so the window must outlive
    // the dial.
    connection_ = 0;
    RasHandle handle = 0;
    rc = s_.layer->Dial(
        phoneBook_, params,
        [window](int state, int error) {
            if (window) window->OnRasDialEvent(state, error);
        },
        &handle);
    connection_ = handle;
    return rc;
}

void PptpClient::Disconnect() {
    // Pump lets window events run, and one of them may dial again; the copy keeps this wait on the
    // connection being hung up.
    const RasHandle handle = connection_;
    if (s_.layer->GetConnectStatus(handle, &status_) == ras::kErrorInvalidHandle) return;
    s_.layer->HangUp(handle);
    // Sleeps between checks instead of spinning, and gives up after a bound: a pppd that
    // ignores the hang-up is killed by the layer, and the next Stop hangs up what is left.
    for (int i = 0; i < kDisconnectChecks; ++i) {
        s_.pump->Pump(kDisconnectPollMs);
        if (s_.layer->GetConnectStatus(handle, &status_) == ras::kErrorInvalidHandle) return;
    }
}

int PptpClient::QueryConnectStatus() {
    // Filled separately so that a failed query leaves the last known status in place.
    RasConnStatus fresh;
    if (s_.layer->GetConnectStatus(connection_, &fresh) == ras::kSuccess) status_ = fresh;
    return status_.state;
}

QString PptpClient::GetTunnelAddress() {
    QString address;
    return s_.layer->GetProjectionIp(connection_, &address) == ras::kSuccess ? address : QString();
}

QString PptpClient::GetStatisticsText() {
    RasStats stats;
    if (s_.layer->GetConnectionStatistics(connection_, &stats) != ras::kSuccess) stats = {};
    return StatisticsText(stats.bytesXmited, stats.bytesRcved);
}

QString PptpClient::StatisticsText(quint32 sentBytes, quint32 receivedBytes) {
    // 1/1024, a power of two and so exact in a float: 1536 bytes give 1.50.
    const float kilo = 0.0009765625f;
    const float sent = static_cast<float>(sentBytes) * kilo;
    const float received = static_cast<float>(receivedBytes) * kilo;
    return QString::asprintf("송신 : %.2f KByte\n수신 : %.2f KByte", static_cast<double>(sent),
                             static_cast<double>(received));
}

}  // namespace nuv
