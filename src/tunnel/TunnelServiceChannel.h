#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "tunnel/ChildTunnelService.h"
#include "tunnelproto/TunnelFrameReader.h"
#include "tunnelproto/TunnelMessages.h"

class QLocalSocket;
class QProcess;
class QTemporaryDir;

namespace nuv {

class MessagePump;

// Connect's failure codes for tunnels that the tunnel service runs, beside OpenVPN's 11 to 13
// and the remote-access error codes, none of which they share.
// No tunnel service answers, or it refuses this user (not a member of its group): the main
// window names the package's service and the group.
inline constexpr int kNoTunnelService = 20;
// The machine's one tunnel belongs to another user's client.
inline constexpr int kTunnelServiceBusy = 21;

// The system service's socket.
inline constexpr char kSystemTunnelServiceSocket[] = "/run/nuvclient/tunneld.sock";

struct TunnelServiceSettings {
    QString socketPath = QString::fromLatin1(kSystemTunnelServiceSocket);
    // Root only: the service as the client's own child where no system service answers.
    std::optional<ChildServiceCommand> child;
    QString childProblem;         // for a client running as root: why no child can be started
    MessagePump* pump = nullptr;  // waits for answers keep the GUI's events going
    int answerWaitMs = 10000;
    int connectWaitMs = 1000;

    // The system socket, or NUV_TUNNEL_SERVICE_SOCKET where set; for a client running as
    // root, the child command from the folder of the running program.
    static TunnelServiceSettings FromEnvironment(const QString& installFolder, MessagePump* pump);
};

// What a tunnel hears from the service, always as a queued call on the GUI thread, so it may
// stop or replace the tunnel. Only the events of the tunnel that the listener's own up request
// started reach it.
class TunnelServiceListener {
public:
    enum class Loss {
        ConnectionBroken,  // the service went away; it takes the tunnel down itself
        Replaced,          // a later up request of this client took the tunnel's place
    };
    // OvpnEvent, RasEvent, TunnelAddress, TunnelEnded and StatusReport.
    virtual void OnServiceEvent(const tunnelproto::Event& event) = 0;
    // The tunnel is gone without a word from the service about it.
    virtual void OnTunnelLost(Loss loss) = 0;

protected:
    ~TunnelServiceListener() = default;
};

struct ServiceReply {
    enum class Outcome {
        Answered,
        NoService,  // no connection could be made
        Lost,       // the connection broke (or the service fell silent) before the answer
    };
    Outcome outcome = Outcome::NoService;
    tunnelproto::Answer answer;
    std::optional<tunnelproto::StatusReport> status;  // a Status request's report
    bool Accepted() const {
        return outcome == Outcome::Answered && answer.code == tunnelproto::AnswerCode::Ok;
    }
};

// The failure code every tunnel gives for a reply that is about the service rather than the
// tunnel: no service (or not permitted to ask it) and busy; nothing for any other reply.
std::optional<int> ServiceFailureCode(const ServiceReply& reply);

// The client's one connection to the tunnel service, made on first use: the system service's
// socket, or (root only, where none answers) a child service on a socket pair. Requests go out
// as frames and are answered in order; answers are awaited with a bounded wait that keeps the
// GUI's events going. A frame that cannot be read, an answer to nothing, or silence past the
// bound make the connection broken: the service then takes down whatever this client had up,
// and the next request makes a new connection.
class TunnelServiceChannel final : public QObject {
    Q_OBJECT

public:
    enum class State { Unconnected, Connected, Broken };

    explicit TunnelServiceChannel(TunnelServiceSettings settings, QObject* parent = nullptr);
    // Closing the connection is what takes this client's tunnel down in the service.
    ~TunnelServiceChannel() override;

    TunnelServiceChannel(const TunnelServiceChannel&) = delete;
    TunnelServiceChannel& operator=(const TunnelServiceChannel&) = delete;

    // Sends `request` and waits for its answer. For an up request, `listener` receives the
    // events of the tunnel it starts, and the listener of an earlier tunnel hears that it was
    // replaced.
    ServiceReply Ask(const tunnelproto::Request& request,
                     TunnelServiceListener* listener = nullptr);
    // Sends without waiting; nothing is sent, and false returned, without a connection (none
    // is made for it).
    bool Tell(const tunnelproto::Request& request);
    // The listener goes away: nothing more reaches it.
    void Forget(TunnelServiceListener* listener);
    // Waits the given time while the GUI's events (and the service's frames) keep coming.
    void Wait(int milliseconds);

    State CurrentState() const { return state_; }
    // Why the connection broke or could not be made; empty while connected.
    const QString& Problem() const { return problem_; }
    // The protocol of this client's tunnel while the service has not said that it ended.
    tunnelproto::TunnelProtocol LiveProtocol() const { return liveProtocol_; }
    // The child service's process id, 0 when none runs.
    qint64 ChildProcessId() const;

private:
    struct Outstanding {
        quint64 id = 0;
        tunnelproto::RequestType type{};
        bool awaited = false;
    };

    bool EnsureConnected();
    bool ConnectToSystemService();
    bool StartChildService();
    void Adopt(QLocalSocket* socket);
    void EndChild();
    bool Send(const tunnelproto::Request& request, TunnelServiceListener* listener, bool awaited,
              quint64* id);
    void ReadFrames();
    void TakeEvent(const tunnelproto::Event& event);
    void TakeAnswer(const tunnelproto::Answer& answer);
    void Deliver(const tunnelproto::Event& event);
    void TellLoss(TunnelServiceListener* listener, TunnelServiceListener::Loss loss);
    void Break(const QString& problem);
    void WaitSlice();

    TunnelServiceSettings settings_;
    State state_ = State::Unconnected;
    QString problem_;
    QLocalSocket* socket_ = nullptr;
    QProcess* child_ = nullptr;
    std::unique_ptr<QTemporaryDir> childRuntime_;
    tunnelproto::TunnelFrameReader reader_;
    quint64 connectionNumber_ = 0;  // waits started on an earlier connection end with it
    quint64 lastRequest_ = 0;
    std::deque<Outstanding> outstanding_;
    std::map<quint64, ServiceReply> replies_;
    std::optional<tunnelproto::StatusReport> pendingStatus_;

    // The tunnel of this client's latest accepted up request, and who listens to it.
    QSet<TunnelServiceListener*> listeners_;
    TunnelServiceListener* listener_ = nullptr;
    quint64 currentTunnel_ = 0;
    tunnelproto::TunnelProtocol liveProtocol_ = tunnelproto::TunnelProtocol::None;
};

}  // namespace nuv
