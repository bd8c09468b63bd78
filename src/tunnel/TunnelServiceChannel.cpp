#include "tunnel/TunnelServiceChannel.h"

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/MessagePump.h"
#include "tunnelproto/TunnelCodec.h"

namespace nuv {

using namespace tunnelproto;

namespace {

// Answers are looked for this often during a wait.
constexpr int kSliceMs = 5;
// A child service takes its tunnel down within 2 s once its connection closed.
constexpr int kChildEndMs = 3000;
constexpr int kChildStartMs = 5000;

ServiceReply Lost() {
    ServiceReply reply;
    reply.outcome = ServiceReply::Outcome::Lost;
    return reply;
}

bool IsUp(RequestType type) {
    return type == RequestType::OpenVpnUp || type == RequestType::PptpUp ||
           type == RequestType::L2tpUp;
}

TunnelProtocol ProtocolOf(RequestType type) {
    switch (type) {
        case RequestType::OpenVpnUp:
            return TunnelProtocol::OpenVpn;
        case RequestType::PptpUp:
            return TunnelProtocol::Pptp;
        case RequestType::L2tpUp:
            return TunnelProtocol::L2tp;
        default:
            return TunnelProtocol::None;
    }
}

}  // namespace

std::optional<int> ServiceFailureCode(const ServiceReply& reply) {
    if (reply.outcome != ServiceReply::Outcome::Answered) return kNoTunnelService;
    switch (reply.answer.code) {
        case tunnelproto::AnswerCode::NotPermitted:
            return kNoTunnelService;
        case tunnelproto::AnswerCode::Busy:
            return kTunnelServiceBusy;
        default:
            return std::nullopt;
    }
}

TunnelServiceSettings TunnelServiceSettings::FromEnvironment(const QString& installFolder,
                                                             MessagePump* pump) {
    TunnelServiceSettings s;
    s.pump = pump;
    const QByteArray socket = qgetenv("NUV_TUNNEL_SERVICE_SOCKET");
    if (!socket.isEmpty()) s.socketPath = QFile::decodeName(socket);
    if (::geteuid() != 0) return s;
    ChildServiceDecision decision =
        DecideChildService(QCoreApplication::applicationDirPath(), installFolder,
                           QProcessEnvironment::systemEnvironment());
    s.child = std::move(decision.command);
    s.childProblem = decision.problem;
    return s;
}

TunnelServiceChannel::TunnelServiceChannel(TunnelServiceSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {}

TunnelServiceChannel::~TunnelServiceChannel() {
    // Objects that live on the channel (its remote-access layer) go while it can still hear
    // them out.
    for (QObject* child : findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != socket_ && child != child_) delete child;
    if (socket_) {
        socket_->disconnect(this);
        socket_->flush();
        socket_->abort();
    }
    EndChild();
}

qint64 TunnelServiceChannel::ChildProcessId() const {
    return child_ && child_->state() != QProcess::NotRunning ? child_->processId() : 0;
}

bool TunnelServiceChannel::EnsureConnected() {
    if (state_ == State::Connected) return true;
    if (ConnectToSystemService()) return true;
    if (settings_.child && StartChildService()) return true;
    if (!settings_.child && !settings_.childProblem.isEmpty())
        problem_ += QStringLiteral("; no service of the client's own: ") + settings_.childProblem;
    state_ = State::Unconnected;
    return false;
}

bool TunnelServiceChannel::ConnectToSystemService() {
    auto* socket = new QLocalSocket(this);
    socket->connectToServer(settings_.socketPath);
    if (!socket->waitForConnected(settings_.connectWaitMs)) {
        problem_ = QStringLiteral("no tunnel service at %1: %2")
                       .arg(settings_.socketPath, socket->errorString());
        delete socket;
        return false;
    }
    Adopt(socket);
    return true;
}

bool TunnelServiceChannel::StartChildService() {
    // An earlier child serves only its own connection; it must be gone before another starts.
    EndChild();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        problem_ = QStringLiteral("no socket pair for the tunnel service: %1")
                       .arg(QString::fromLocal8Bit(::strerror(errno)));
        return false;
    }
    QStringList arguments = settings_.child->arguments;
    if (!arguments.contains(QStringLiteral("--runtime-folder"))) {
        // A runtime folder of this child's own (root's, 0700): clients that run as root side
        // by side never share management sockets or call files, and none is left behind.
        childRuntime_ = std::make_unique<QTemporaryDir>(
            QDir::tempPath() + QStringLiteral("/nuvclient-tunneld-XXXXXX"));
        if (childRuntime_->isValid())
            arguments << QStringLiteral("--runtime-folder") << childRuntime_->path();
    }
    child_ = new QProcess(this);
    child_->setProgram(settings_.child->program);
    child_->setArguments(arguments);
    child_->setProcessChannelMode(QProcess::ForwardedChannels);  // its log beside the client's
    child_->setStandardInputFile(QProcess::nullDevice());
    const int childEnd = fds[1];
    child_->setChildProcessModifier([childEnd] {
        // dup2 leaves the copy open across exec; the pair's own ends close there.
        if (childEnd == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(childEnd, 3);
    });
    child_->start();
    const bool started = child_->waitForStarted(kChildStartMs);
    ::close(childEnd);
    if (!started) {
        problem_ = QStringLiteral("the tunnel service %1 could not be started: %2")
                       .arg(settings_.child->program, child_->errorString());
        ::close(fds[0]);
        delete child_;
        child_ = nullptr;
        return false;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fds[0])) {
        ::close(fds[0]);
        delete socket;
        problem_ = QStringLiteral("the child service's socket could not be used");
        EndChild();
        return false;
    }
    Adopt(socket);
    return true;
}

void TunnelServiceChannel::Adopt(QLocalSocket* socket) {
    socket_ = socket;
    reader_ = TunnelFrameReader();
    state_ = State::Connected;
    problem_.clear();
    ++connectionNumber_;
    connect(socket_, &QLocalSocket::readyRead, this, &TunnelServiceChannel::ReadFrames);
    connect(socket_, &QLocalSocket::disconnected, this,
            [this] { Break(QStringLiteral("the tunnel service closed the connection")); });
    connect(socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError e) {
        if (e == QLocalSocket::SocketTimeoutError) return;  // a wait's slice, not a failure
        Break(QStringLiteral("the connection to the tunnel service failed: %1")
                  .arg(socket_ ? socket_->errorString() : QString()));
    });
}

void TunnelServiceChannel::EndChild() {
    if (!child_) return;
    if (child_->state() != QProcess::NotRunning && !child_->waitForFinished(kChildEndMs)) {
        child_->kill();
        child_->waitForFinished(kChildEndMs);
    }
    delete child_;
    child_ = nullptr;
    childRuntime_.reset();
}

ServiceReply TunnelServiceChannel::Ask(const Request& request, TunnelServiceListener* listener) {
    if (!EnsureConnected()) return {};
    quint64 id = 0;
    if (!Send(request, listener, true, &id)) return Lost();
    const quint64 connection = connectionNumber_;
    QDeadlineTimer deadline(settings_.answerWaitMs);
    for (;;) {
        // Taken out of the map as its node: moving the reply out of the map and then erasing
        // the entry makes GCC's optimiser warn about the status it may not hold.
        if (auto node = replies_.extract(id)) return std::move(node.mapped());
        if (connection != connectionNumber_ || state_ != State::Connected) return Lost();
        if (deadline.hasExpired()) {
            Break(QStringLiteral("the tunnel service did not answer within %1 ms")
                      .arg(settings_.answerWaitMs));
            return Lost();
        }
        WaitSlice();
    }
}

bool TunnelServiceChannel::Tell(const Request& request) {
    if (state_ != State::Connected) return false;
    // One report on its way is enough, however often the tool tip asks.
    if (std::holds_alternative<Status>(request))
        for (const Outstanding& o : outstanding_)
            if (o.type == RequestType::Status) return true;
    quint64 id = 0;
    return Send(request, nullptr, false, &id);
}

bool TunnelServiceChannel::Send(const Request& request, TunnelServiceListener* listener,
                                bool awaited, quint64* id) {
    *id = ++lastRequest_;
    if (listener) listeners_.insert(listener);
    const RequestType type = TypeOf(request);
    outstanding_.push_back({*id, type, awaited});
    if (IsUp(type)) {
        // An up request of this connection ends its earlier tunnel, whatever the answer: the
        // service drops it without a word, and nothing of it still on its way is delivered.
        if (listener_ && listener_ != listener && liveProtocol_ != TunnelProtocol::None)
            TellLoss(listener_, TunnelServiceListener::Loss::Replaced);
        ++currentTunnel_;
        liveProtocol_ = TunnelProtocol::None;
        listener_ = listener;
    }
    const QByteArray frame = RequestFrame(request);
    if (socket_->write(frame) != frame.size()) {
        Break(QStringLiteral("the request could not be written to the tunnel service"));
        return false;
    }
    socket_->flush();
    return true;
}

void TunnelServiceChannel::Forget(TunnelServiceListener* listener) {
    listeners_.remove(listener);
    if (listener_ == listener) listener_ = nullptr;
}

void TunnelServiceChannel::Wait(int milliseconds) {
    if (settings_.pump) {
        settings_.pump->Pump(milliseconds);
        return;
    }
    EventLoopPump().Pump(milliseconds);
}

void TunnelServiceChannel::WaitSlice() {
    if (settings_.pump)
        settings_.pump->Pump(kSliceMs);
    else if (socket_)
        socket_->waitForReadyRead(kSliceMs);
}

void TunnelServiceChannel::ReadFrames() {
    if (!socket_) return;
    reader_.Append(socket_->readAll());
    QByteArray body;
    while (state_ == State::Connected) {
        const TunnelFrameReader::Next next = reader_.TakeFrame(body);
        if (next == TunnelFrameReader::Next::NeedMore) return;
        if (next == TunnelFrameReader::Next::BadLength) {
            Break(QStringLiteral("the tunnel service sent a frame length of %1")
                      .arg(reader_.BadLengthWord()));
            return;
        }
        EventDecoding decoded = DecodeEvent(body);
        if (!decoded.event) {
            Break(QStringLiteral("the tunnel service sent a frame that cannot be read: %1")
                      .arg(decoded.problem));
            return;
        }
        TakeEvent(*decoded.event);
    }
}

void TunnelServiceChannel::TakeEvent(const Event& event) {
    if (const auto* answer = std::get_if<Answer>(&event)) return TakeAnswer(*answer);
    if (const auto* status = std::get_if<StatusReport>(&event)) {
        pendingStatus_ = *status;
        return Deliver(event);
    }
    // Whatever arrives before the answer to an up request is the last word of the tunnel that
    // the request replaces.
    for (const Outstanding& o : outstanding_)
        if (IsUp(o.type)) return;
    if (std::holds_alternative<TunnelEnded>(event)) liveProtocol_ = TunnelProtocol::None;
    Deliver(event);
}

void TunnelServiceChannel::TakeAnswer(const Answer& answer) {
    if (outstanding_.empty()) {
        // The service refuses a peer outside its group before any request, then closes.
        Break(answer.code == AnswerCode::NotPermitted
                  ? QStringLiteral("the tunnel service refuses this user: %1").arg(answer.text)
                  : QStringLiteral("the tunnel service answered a request never made"));
        return;
    }
    const Outstanding o = outstanding_.front();
    outstanding_.pop_front();
    if (answer.request != 0 && answer.request != static_cast<quint8>(o.type)) {
        Break(QStringLiteral("the tunnel service answered another request than the one asked"));
        return;
    }
    ServiceReply reply;
    reply.outcome = ServiceReply::Outcome::Answered;
    reply.answer = answer;
    reply.status = std::exchange(pendingStatus_, std::nullopt);
    if (IsUp(o.type) && answer.code == AnswerCode::Ok) liveProtocol_ = ProtocolOf(o.type);
    if (o.awaited) replies_[o.id] = std::move(reply);
}

void TunnelServiceChannel::Deliver(const Event& event) {
    // Queued, as every tunnel event reaches the main window: the listener may stop or replace
    // its tunnel. Events of a tunnel replaced in the meantime go nowhere.
    const quint64 tunnel = currentTunnel_;
    QMetaObject::invokeMethod(
        this,
        [this, event, tunnel] {
            if (tunnel == currentTunnel_ && listener_) listener_->OnServiceEvent(event);
        },
        Qt::QueuedConnection);
}

void TunnelServiceChannel::TellLoss(TunnelServiceListener* listener,
                                    TunnelServiceListener::Loss loss) {
    QMetaObject::invokeMethod(
        this,
        [this, listener, loss] {
            if (listeners_.contains(listener)) listener->OnTunnelLost(loss);
        },
        Qt::QueuedConnection);
}

void TunnelServiceChannel::Break(const QString& problem) {
    if (state_ != State::Connected) return;
    qWarning("tunnel service: %s", qPrintable(problem));
    state_ = State::Broken;
    problem_ = problem;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    outstanding_.clear();
    pendingStatus_.reset();
    // After the events that came before the break, which are queued already.
    if (listener_ && liveProtocol_ != TunnelProtocol::None)
        TellLoss(listener_, TunnelServiceListener::Loss::ConnectionBroken);
    liveProtocol_ = TunnelProtocol::None;
}

}  // namespace nuv
