#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "platform/TcpKeepalive.h"
#include "session/SessionCodec.h"
#include "session/SessionFrameBuffer.h"

class QTcpSocket;

namespace nuv {

// The session-management connection of the current login, on a Qt TCP socket.
//
// Frames are gathered from the socket as their bytes arrive, so the GUI thread never waits for
// the rest of a frame. The window hears of a frame (or of a failed read) through its receive
// notification only when ReceiveFrame can answer at once; ReceiveFrame then hands the frames
// out in the order they arrived. A frame that is not complete 10 seconds after its first byte,
// a length word outside what the receiving record holds, a peer that closes in the middle
// of a frame and more bytes than kMaxBufferedBytes waiting for the window all make the read
// fail, as a blocking read would have.
class ClientSock : public QObject {
    Q_OBJECT

public:
    // What the socket tells the window it belongs to. `error` is 0 for success, otherwise
    // the Qt socket error plus 2 (so every failure is above 0). They run from the event loop.
    struct Events {
        std::function<void(ClientSock&, int error)> onConnect;
        // A frame (or a failed read) waits for ReceiveFrame; error above 0: reading from the
        // socket itself failed.
        std::function<void(ClientSock&, int error)> onReceive;
        // The connection ended, after every complete frame was handed out: error 0 when the
        // server closed or reset it, above 0 when it broke off here (aborted, timed out, the
        // network unreachable).
        std::function<void(ClientSock&, int error)> onClose;
    };

    // Bound of one send or of one frame's arrival.
    static constexpr int kCallTimeoutMs = 10000;
    // Bytes kept for the window at most. The server answers each request with at most one
    // list frame (491532 bytes at most) plus notices of a few dozen bytes, so even a list
    // update, a replacement list and a reported list all of the largest size, back to back,
    // stay below a quarter of this. A server that sends more than this before the window has
    // taken it floods the client: the read fails and the bytes are dropped.
    static constexpr qsizetype kMaxBufferedBytes = 16 * qsizetype{kMaxFrameLength};
    static constexpr int kPeerClosed = -1;
    static constexpr int kTimedOutOrFailed = -2;

    // With `keepalive`, a connection whose peer went silent ends (as a close with an error)
    // even while nothing is sent; without, only a send or the window's watchdog notices it.
    explicit ClientSock(Events events, std::optional<TcpKeepalive> keepalive = TcpKeepalive{});
    ~ClientSock() override;  // closes without a notification

    // A stream socket on any local port; false when the system gives none.
    bool Create();
    // Starts connecting; the outcome arrives in onConnect. True only when already connected.
    bool Connect(const QString& address, quint16 port);

    // The next frame: its length when one was complete, 0 when none is, kPeerClosed when the
    // server closed in the middle of a frame, kTimedOutOrFailed after the 10-second bound, a
    // socket error or a length word that no frame can have.
    int ReceiveFrame(SessionMessage& message);
    // Sends every byte: its count on success, -1 on a socket error, -2 after 10 seconds.
    int SendAll(const QByteArray& data);
    // Shuts the connection down for sending and closes it; no notification follows.
    void ShutDownAndClose();
    // Connecting or connected, and not closed by either side.
    bool IsOpen() const { return phase_ == Phase::Connecting || phase_ == Phase::Open; }

    // The frame-arrival bound has passed (the socket's own timer calls it).
    void OnReadDeadline();
    bool ReadDeadlineRunning() const { return frameDeadline_.isActive(); }

    bool Connected = false;     // set once the connection is up and the login went out
    bool AutoReconnect = true;  // a close of the connection starts a reconnect

private:
    enum class Phase { Idle, Connecting, Open, Closed };
    enum class Readiness { Waiting, Frame, Failed };

    void OnConnect(int error);
    void OnReceive(int error);
    void OnClose(int error);

    Readiness NextReadiness() const;
    void TakeArrivedBytes();
    void AfterBufferChange();
    void NotifyReadable();
    void OnSocketConnected();
    void OnSocketError(QAbstractSocket::SocketError error);
    void OnSocketDisconnected();
    void OnConnectionEnded(int error);
    void ReportPeerClose();
    void FailRead();

    Events events_;
    std::optional<TcpKeepalive> keepalive_;
    std::unique_ptr<QTcpSocket> socket_;
    QTimer frameDeadline_;
    SessionFrameBuffer received_;
    Phase phase_ = Phase::Idle;
    bool peerClosed_ = false;
    int closeError_ = 0;  // what the close notification reports
    bool readFailed_ = false;
    bool readPosted_ = false;
};

}  // namespace nuv
