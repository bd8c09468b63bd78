#include "session/ClientSock.h"

#include <sys/socket.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include "session/SessionCodec.h"

namespace nuv {
namespace {

int ErrorCode(QAbstractSocket::SocketError error) {
    return static_cast<int>(error) + 2;
}

}  // namespace

ClientSock::ClientSock(Events events, std::optional<TcpKeepalive> keepalive)
    : events_(std::move(events)),
      keepalive_(keepalive),
      socket_(std::make_unique<QTcpSocket>()) {
    frameDeadline_.setSingleShot(true);
    frameDeadline_.setInterval(kCallTimeoutMs);
    connect(&frameDeadline_, &QTimer::timeout, this, &ClientSock::OnReadDeadline);
    connect(socket_.get(), &QTcpSocket::connected, this, &ClientSock::OnSocketConnected);
    connect(socket_.get(), &QTcpSocket::readyRead, this, &ClientSock::TakeArrivedBytes);
    connect(socket_.get(), &QTcpSocket::errorOccurred, this, &ClientSock::OnSocketError);
    connect(socket_.get(), &QTcpSocket::disconnected, this, &ClientSock::OnSocketDisconnected);
}

ClientSock::~ClientSock() {
    socket_->disconnect(this);
    socket_->abort();
}

bool ClientSock::Create() {
    return socket_->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
}

bool ClientSock::Connect(const QString& address, quint16 port) {
    phase_ = Phase::Connecting;
    socket_->connectToHost(address, port);
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void ClientSock::OnConnect(int error) {
    if (events_.onConnect) events_.onConnect(*this, error);
}

void ClientSock::OnReceive(int error) {
    if (events_.onReceive) events_.onReceive(*this, error);
}

void ClientSock::OnClose(int error) {
    Connected = false;
    if (events_.onClose) events_.onClose(*this, error);
}

void ClientSock::OnSocketConnected() {
    if (phase_ != Phase::Connecting) return;
    phase_ = Phase::Open;
    if (keepalive_ && !EnableTcpKeepalive(int(socket_->socketDescriptor()), *keepalive_))
        qWarning("session socket: keepalive refused; a silent server is noticed only late");
    OnConnect(0);
}

void ClientSock::OnSocketError(QAbstractSocket::SocketError error) {
    switch (phase_) {
        case Phase::Connecting:
            phase_ = Phase::Closed;
            OnConnect(ErrorCode(error));
            break;
        case Phase::Open:
            switch (error) {
                case QAbstractSocket::RemoteHostClosedError:
                    // The server closed or reset the connection (Qt reads both as an end of
                    // the stream); the disconnect that follows reports it.
                    break;
                case QAbstractSocket::NetworkError:
                    // A read failed with the connection's own error: aborted, timed out, host
                    // or network unreachable, network down. The connection has ended, as a
                    // close with that error, so the window reconnects while the tunnel is up.
                    OnConnectionEnded(ErrorCode(error));
                    break;
                case QAbstractSocket::SocketTimeoutError:  // only ends a wait of SendAll
                case QAbstractSocket::TemporaryError:      // retried by Qt itself
                    break;
                default:
                    // Reading from the socket failed. The window ends the session on a receive
                    // error, so the close that follows is not reported as well.
                    phase_ = Phase::Closed;
                    readFailed_ = true;
                    frameDeadline_.stop();
                    OnReceive(ErrorCode(error));
                    break;
            }
            break;
        case Phase::Idle:
        case Phase::Closed:
            break;
    }
}

void ClientSock::OnSocketDisconnected() {
    OnConnectionEnded(0);
}

void ClientSock::OnConnectionEnded(int error) {
    if (phase_ != Phase::Open || peerClosed_) return;  // Qt's disconnect after an error
    closeError_ = error;
    TakeArrivedBytes();
    peerClosed_ = true;
    if (received_.IsEmpty())
        ReportPeerClose();
    else
        AfterBufferChange();  // the frames that arrived go first; a torn one fails the read
}

void ClientSock::ReportPeerClose() {
    if (phase_ != Phase::Open) return;
    phase_ = Phase::Closed;
    OnClose(closeError_);
}

void ClientSock::TakeArrivedBytes() {
    if (phase_ != Phase::Open) return;
    const QByteArray bytes = socket_->readAll();
    // After a failed read the window closes the socket; nothing more is kept until then.
    if (bytes.isEmpty() || readFailed_) return;
    if (received_.Size() + bytes.size() > kMaxBufferedBytes) {
        FailRead();
        return;
    }
    received_.Append(bytes);
    AfterBufferChange();
}

void ClientSock::FailRead() {
    received_.Clear();
    readFailed_ = true;
    frameDeadline_.stop();
    NotifyReadable();
}

ClientSock::Readiness ClientSock::NextReadiness() const {
    switch (received_.Peek()) {
        case SessionFrameBuffer::Next::BadLength:
            return Readiness::Failed;
        case SessionFrameBuffer::Next::Frame:
            return Readiness::Frame;
        case SessionFrameBuffer::Next::NeedMore:
            break;
    }
    if (readFailed_ || (peerClosed_ && !received_.IsEmpty())) return Readiness::Failed;
    return Readiness::Waiting;
}

void ClientSock::AfterBufferChange() {
    if (NextReadiness() != Readiness::Waiting) {
        frameDeadline_.stop();
        NotifyReadable();
    } else if (!received_.IsEmpty() && !frameDeadline_.isActive()) {
        // The bound runs from a frame's first byte, not from its latest one.
        frameDeadline_.start();
    }
}

void ClientSock::NotifyReadable() {
    if (readPosted_) return;
    readPosted_ = true;
    OnReceive(0);
}

void ClientSock::OnReadDeadline() {
    frameDeadline_.stop();
    if (received_.IsEmpty() || NextReadiness() != Readiness::Waiting) return;
    readFailed_ = true;
    NotifyReadable();
}

int ClientSock::ReceiveFrame(SessionMessage& message) {
    readPosted_ = false;
    switch (received_.Peek()) {
        case SessionFrameBuffer::Next::BadLength:
            readFailed_ = true;
            return kTimedOutOrFailed;
        case SessionFrameBuffer::Next::NeedMore:
            if (readFailed_) return kTimedOutOrFailed;
            return peerClosed_ ? kPeerClosed : 0;
        case SessionFrameBuffer::Next::Frame:
            break;
    }
    message = received_.Take();
    const int result = static_cast<int>(message.Length);

    if (NextReadiness() != Readiness::Waiting) {
        NotifyReadable();
    } else if (!received_.IsEmpty()) {
        frameDeadline_.start();  // the next frame has begun
    } else if (peerClosed_) {
        // The close comes after the frames that preceded it, as the socket delivered them.
        QTimer::singleShot(0, this, &ClientSock::ReportPeerClose);
    }
    return result;
}

int ClientSock::SendAll(const QByteArray& data) {
    if (phase_ != Phase::Open || socket_->state() != QAbstractSocket::ConnectedState) return -1;
    const QDeadlineTimer deadline(kCallTimeoutMs);
    if (socket_->write(data) != data.size()) return -1;
    while (socket_->bytesToWrite() > 0) {
        if (deadline.hasExpired()) return -2;
        if (!socket_->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return socket_->error() == QAbstractSocket::SocketTimeoutError ? -2 : -1;
    }
    return static_cast<int>(data.size());
}

void ClientSock::ShutDownAndClose() {
    socket_->disconnect(this);
    frameDeadline_.stop();
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->flush();
        ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
    }
    socket_->abort();
    phase_ = Phase::Closed;
    received_.Clear();
    readPosted_ = false;
}

}  // namespace nuv
