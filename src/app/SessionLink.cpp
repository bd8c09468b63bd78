#include "app/SessionLink.h"

namespace nuv {

bool SessionLink::Open(ClientSock::Events events, std::optional<TcpKeepalive> keepalive) {
    // Kept before anything runs on it: the socket may report an error at once.
    socket_ = std::make_unique<ClientSock>(std::move(events), keepalive);
    return socket_->Create();
}

bool SessionLink::Connect(const QString& server, quint16 port) {
    return socket_ && socket_->Connect(server, port);
}

int SessionLink::Send(const QByteArray& frame) {
    return socket_ ? socket_->SendAll(frame) : -1;
}

void SessionLink::StopAutoReconnect() {
    if (socket_) socket_->AutoReconnect = false;
}

bool SessionLink::ShutDownAndClose() {
    if (!socket_) return false;
    socket_->ShutDownAndClose();
    return true;
}

int SessionLink::ReceiveFrame(SessionMessage& message) {
    return socket_ ? socket_->ReceiveFrame(message) : 0;
}

}  // namespace nuv
