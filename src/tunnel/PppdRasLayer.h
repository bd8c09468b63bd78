#pragma once

#include <QHash>
#include <QObject>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "tunnel/PppdDial.h"
#include "tunnel/RasLayer.h"

namespace nuv {

// The remote-access layer on Linux: PPTP through pppd and pptp, L2TP through xl2tpd and
// pppd (with strongSwan for the pre-shared key when it is installed). The phone book is an
// INI file; pppd's output lines become the connection states and its exit status the error
// code (tunnel/RasPhases.h). Active connections are the dials of this layer whose processes
// still run, so a hang-up never touches a link that another program made.
class PppdRasLayer final : public QObject, public RasLayer {
public:
    explicit PppdRasLayer(PppdPrograms programs);
    ~PppdRasLayer() override;

    int SetEntryProperties(const QString& phoneBook, const QString& entryName,
                           const RasEntry& entry) override;
    int SetCredentials(const QString& phoneBook, const QString& entryName,
                       const RasCredentials& credentials) override;
    int Dial(const QString& phoneBook, const RasDialParams& params, RasDialNotifier notifier,
             RasHandle* handle) override;
    int GetConnectStatus(RasHandle handle, RasConnStatus* status) override;
    int HangUp(RasHandle handle) override;
    int EnumConnections(int capacity, QList<RasConnInfo>* out, int* count) override;
    int GetProjectionIp(RasHandle handle, QString* address) override;
    int GetConnectionStatistics(RasHandle handle, RasStats* stats) override;
    int ConnectionNotification(RasHandle handle,
                               std::shared_ptr<RasNotificationEvent> event) override;

    // Hears the end of every dial's processes, hung up or not, with the remote-access code of
    // why; posted after the dial's last progress notice. The tunnel service ends its call on it.
    using EndNotifier = std::function<void(RasHandle handle, int error)>;
    void SetEndNotifier(EndNotifier notifier) { endNotifier_ = std::move(notifier); }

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
        QString interfaceName;
        QString localAddress;
        std::vector<std::shared_ptr<RasNotificationEvent>> watchers;
    };

    void OnLine(RasHandle handle, const QString& line);
    void OnEnded(RasHandle handle, int rasError);
    void Notify(RasHandle handle, int state, int error);
    void DropDial(RasHandle handle);

    PppdPrograms programs_;
    std::mutex mutex_;
    std::map<RasHandle, Connection> connections_;
    RasHandle lastHandle_ = 0;
    // GUI thread only.
    std::map<RasHandle, std::unique_ptr<PppdDial>> dials_;
    std::map<RasHandle, RasDialNotifier> notifiers_;
    EndNotifier endNotifier_;
    // Kept in memory, never in the phone book; an L2TP call hands the key to strongSwan in a
    // private file only while it lasts.
    QHash<QString, RasCredentials> credentials_;
};

}  // namespace nuv
