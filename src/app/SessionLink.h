#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "session/ClientSock.h"

namespace nuv {

// The connection to the session server. Only this object replaces or drops SessionSocket;
// sending without a socket sends nothing. The socket's notifications go to the main window,
// which decides what they mean.
class SessionLink {
public:
    SessionLink() = default;
    SessionLink(const SessionLink&) = delete;
    SessionLink& operator=(const SessionLink&) = delete;

    const std::unique_ptr<ClientSock>& SessionSocket{socket_};

    // A new socket in place of the old one; false when the system refused to create it (the
    // socket stays, unconnected). Without `keepalive` a silent server goes unnoticed until
    // something is sent.
    bool Open(ClientSock::Events events, std::optional<TcpKeepalive> keepalive = TcpKeepalive{});
    // Takes a socket made elsewhere as the session's socket.
    void Adopt(std::unique_ptr<ClientSock> socket) { socket_ = std::move(socket); }
    void Reset() { socket_.reset(); }
    bool Connect(const QString& server, quint16 port);

    // The bytes sent; -1 without a socket.
    int Send(const QByteArray& frame);
    // Up, with its login sent.
    bool IsConnected() const { return socket_ && socket_->Connected; }
    // A close that follows does not reconnect.
    void StopAutoReconnect();
    // False when there was no socket to close.
    bool ShutDownAndClose();
    // See ClientSock::ReceiveFrame; 0 without a socket.
    int ReceiveFrame(SessionMessage& message);

private:
    std::unique_ptr<ClientSock> socket_;
};

}  // namespace nuv
