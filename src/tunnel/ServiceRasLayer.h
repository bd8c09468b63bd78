#pragma once

#include <QHash>
#include <QObject>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tunnel/RasLayer.h"
#include "tunnel/TunnelServiceChannel.h"

namespace nuv {

// The remote-access layer whose dials the tunnel service makes: PPTP and L2TP (with or
// without the pre-shared key) become the service's up requests, its dial states and errors
// come back as the connection's progress, so PptpClient, the link watcher and the main window
// work as they do with a layer of their own. The phone book stays the client's; of the
// pre-shared-key credential only the wish to use the key is kept: the key is the service's
// configuration. Handles are this layer's own numbers. The link watcher's calls
// (EnumConnections, GetConnectStatus, ConnectionNotification) may come from its thread.
class ServiceRasLayer final : public QObject, public RasLayer, private TunnelServiceListener {
    Q_OBJECT

public:
    explicit ServiceRasLayer(TunnelServiceChannel& channel);
    ~ServiceRasLayer() override;

    int SetEntryProperties(const QString& phoneBook, const QString& entryName,
                           const RasEntry& entry) override;
    int SetCredentials(const QString& phoneBook, const QString& entryName,
                       const RasCredentials& credentials) override;
    // Beside the remote-access codes: kNoTunnelService and kTunnelServiceBusy.
    int Dial(const QString& phoneBook, const RasDialParams& params, RasDialNotifier notifier,
             RasHandle* handle) override;
    int GetConnectStatus(RasHandle handle, RasConnStatus* status) override;
    int HangUp(RasHandle handle) override;
    int EnumConnections(int capacity, QList<RasConnInfo>* out, int* count) override;
    int GetProjectionIp(RasHandle handle, QString* address) override;
    // Asks the service for fresh counters and answers with the last ones it reported, so the
    // tool tip's tick never waits on the GUI thread.
    int GetConnectionStatistics(RasHandle handle, RasStats* stats) override;
    int ConnectionNotification(RasHandle handle,
                               std::shared_ptr<RasNotificationEvent> event) override;

private:
    // What other threads may read, under mutex_.
    struct Connection {
        QString phoneBook;
        QString entryName;
        int state = 0;
        int error = 0;
        bool running = true;
        bool connected = false;
        bool hangingUp = false;
        bool failureReported = false;
        QString address;
        RasStats stats;
        std::vector<std::shared_ptr<RasNotificationEvent>> watchers;
    };

    void OnServiceEvent(const tunnelproto::Event& event) override;
    void OnTunnelLost(Loss loss) override;
    void TakeRasEvent(int state, int error);
    // The connection ends: watchers hear it; a hung-up or replaced one is forgotten.
    void EndConnection(RasHandle handle, int error, bool forget);
    void Notify(RasHandle handle, int state, int error);

    TunnelServiceChannel& channel_;
    std::mutex mutex_;
    std::map<RasHandle, Connection> connections_;
    // GUI thread only.
    RasHandle lastHandle_ = 0;
    RasHandle liveHandle_ = 0;  // the connection of the service's tunnel
    RasHandle dialling_ = 0;    // the connection whose Dial waits for the service's answer
    std::map<RasHandle, RasDialNotifier> notifiers_;
    // Progress that came while Dial still waited for the service's answer.
    std::vector<std::pair<int, int>> early_;
    QHash<QString, quint32> credentialMasks_;
};

// Connect's code for a PPTP or L2TP up request that did not succeed.
int RasDialFailure(const ServiceReply& reply);

}  // namespace nuv
