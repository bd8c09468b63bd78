#pragma once

#include <QLocalSocket>
#include <QObject>

#include "tunneld/PeerIdentity.h"
#include "tunnelproto/TunnelCodec.h"
#include "tunnelproto/TunnelFrameReader.h"

namespace nuv::tunneld {

// One permitted peer's connection: frames in, requests out; events and answers back. Bad
// frames are answered here and never reach the service. A length word that cannot be a frame
// ends the connection, since nothing after it can be found again.
class ServiceConnection : public QObject {
    Q_OBJECT

public:
    ServiceConnection(QLocalSocket* socket, PeerIdentity peer, QObject* parent = nullptr);

    const PeerIdentity& Peer() const { return peer_; }
    bool IsOpen() const { return open_; }

    void Send(const tunnelproto::Event& event);
    void Answer(quint8 request, tunnelproto::AnswerCode code, const QString& text);
    // Sends what is queued, then closes. The object deletes itself once the socket is done.
    void Close();

    // Answers a peer never reads pile up in memory; past this the peer is dropped.
    static constexpr qint64 kMaxUnsentBytes = 1 << 20;
    static constexpr int kLastWordsMs = 2000;

signals:
    void RequestArrived(ServiceConnection* from, const tunnelproto::Request& request);
    // The peer is gone (or was sent away); the object goes by itself afterwards.
    void Closed(ServiceConnection* connection);

private:
    void ReadFrames();
    void Drop();

    QLocalSocket* socket_;
    PeerIdentity peer_;
    tunnelproto::TunnelFrameReader reader_;
    bool open_ = true;
};

}  // namespace nuv::tunneld
