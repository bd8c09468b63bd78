#pragma once

#include <QString>
#include <atomic>

#include "tunnel/RasLayer.h"
#include "tunnel/RasTunnel.h"

namespace nuv {

class MessagePump;
class Prompt;

// What a remote-access tunnel needs from the rest of the client.
struct PptpSetup {
    RasLayer* layer = nullptr;    // outlives every tunnel object
    MessagePump* pump = nullptr;  // Disconnect's wait keeps the main window's events going
    Prompt* prompt = nullptr;
    QString installFolder;  // holds the phone book
    QString preSharedKey;   // L2TP: deploy.ini's L2tpPreSharedKey
};

// The PPTP and L2TP tunnel: keeps the entry "NUV" in the install folder's phone book
// "NUVRasEntry", rewrites it before every dial and dials it through the remote-access layer,
// whose progress reaches the main window as RasDialEvent.
class PptpClient final : public RasTunnel {
public:
    static constexpr quint32 kPptp = 1;
    // Disconnect gives up after this many checks, one per pump of kDisconnectPollMs.
    static constexpr int kDisconnectChecks = 100;
    static constexpr int kDisconnectPollMs = 100;

    // `protocol` 1 is PPTP; every other value is L2TP.
    PptpClient(quint32 protocol, PptpSetup setup);
    // Hangs nothing up: the owner disconnects first where it must.
    ~PptpClient() override = default;

    void Stop() override;
    int Connect(TunnelEvents* window, const QString& userName, const QString& password,
                const QString& server) override;
    void Disconnect() override;
    QString GetTunnelAddress() override;
    QString GetStatisticsText() override;
    int QueryConnectStatus() override;

    // The last dial's connection (0 before the first); the link watcher reads it from its
    // own thread.
    RasHandle ConnectionHandle() const { return connection_.load(); }
    RasLayer& Layer() const { return *s_.layer; }
    const RasConnStatus& Status() const { return status_; }
    const QString& PhoneBookPath() const { return phoneBook_; }

    // The entry "NUV" for a protocol and server.
    static RasEntry EntryFor(quint32 protocol, const QString& server);
    // "송신 : %.2f KByte\n수신 : %.2f KByte", the counters in KByte computed in single
    // precision.
    static QString StatisticsText(quint32 sentBytes, quint32 receivedBytes);

private:
    std::atomic<RasHandle> connection_{0};
    RasConnStatus status_;
    quint32 protocol_;
    QString phoneBook_;
    PptpSetup s_;
};

}  // namespace nuv
