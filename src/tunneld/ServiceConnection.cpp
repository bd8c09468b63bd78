/*
 * Cuts the byte stream of one local socket into frames, decodes them into requests, and writes
 * events and answers back as frames. ReadFrames answers a body it cannot decode and emits
 * RequestArrived for the others. open_ turns false once, in Drop, which emits Closed and then
 * arranges the deletion of the object. Send does nothing after that, so a last answer has to be
 * queued before Close.
 */
#include "tunneld/ServiceConnection.h"

#include <QDebug>
#include <QTimer>

namespace nuv::tunneld {

using namespace tunnelproto;

namespace {
constexpr qint64 kReadPiece = 64 * 1024;
}

ServiceConnection::ServiceConnection(QLocalSocket* socket, PeerIdentity peer, QObject* parent)
    : QObject(parent), socket_(socket), peer_(std::move(peer)) {
    socket_->setParent(this);
    connect(socket_, &QLocalSocket::readyRead, this, &ServiceConnection::ReadFrames);
    connect(socket_, &QLocalSocket::disconnected, this, &ServiceConnection::Drop);
    connect(socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError e) {
        if (e != QLocalSocket::SocketTimeoutError) Drop();
    });
    // Bytes may have come with the connection, before the signal was connected.
    QMetaObject::invokeMethod(this, &ServiceConnection::ReadFrames, Qt::QueuedConnection);
}

void ServiceConnection::Send(const Event& event) {
    if (!open_) return;
    socket_->write(EventFrame(event));
    if (socket_->bytesToWrite() > kMaxUnsentBytes) {
        qWarning("peer uid %u reads no answers; dropping it", peer_.uid);
        socket_->abort();
        // abort() may already have run Drop through the disconnected signal; open_ then makes this
        // second call do nothing.
        Drop();
        return;
    }
    socket_->flush();
}

void ServiceConnection::Answer(quint8 request, AnswerCode code, const QString& text) {
    Send(tunnelproto::Answer{request, code, text});
}

void ServiceConnection::Close() {
    if (!open_) return;
    socket_->flush();
    socket_->disconnectFromServer();  // writes what is left first
    Drop();
}

void ServiceConnection::ReadFrames() {
    // A read takes at most 65536 bytes: 150000 waiting bytes come as 65536, 65536 and 18928, and
    // complete frames are taken out after each piece.
    while (open_ && socket_->bytesAvailable() > 0) {
        reader_.Append(socket_->read(kReadPiece));
        QByteArray body;
        for (;;) {
            const TunnelFrameReader::Next next = reader_.TakeFrame(body);
            if (next == TunnelFrameReader::Next::NeedMore) break;
            if (next == TunnelFrameReader::Next::BadLength) {
                const quint32 length = reader_.BadLengthWord();
                qWarning("peer uid %u sent a frame length of %u; closing", peer_.uid, length);
                if (length == 0)
                    Answer(0, AnswerCode::Malformed, QStringLiteral("a frame of length 0"));
                else
                    Answer(0, AnswerCode::FrameTooLarge,
                           QStringLiteral("a frame of %1 bytes; at most %2")
                               .arg(length)
                               .arg(kMaxFrameBody));
                Close();
                return;
            }
            const RequestDecoding decoded = DecodeRequest(body);
            if (!decoded.request) {
                qWarning("peer uid %u: request 0x%02x refused: %s", peer_.uid, decoded.type,
                         qPrintable(decoded.problem));
                Answer(decoded.type, decoded.code, decoded.problem);
                // The body was bad but its length was right, so the next frame still starts where
                // expected.
                continue;
            }
            emit RequestArrived(this, *decoded.request);
            // A receiver may have closed the connection while handling the request; the frames
            // left in the reader must then stay unhandled. The object itself still exists, since
            // Drop deletes it through the event loop.
            if (!open_) return;
        }
    }
}

void ServiceConnection::Drop() {
    if (!open_) return;
    open_ = false;
    emit Closed(this);
    // The last answer (why the connection ends) may still be on its way out: the connection
    // goes when the socket has written it, or after a bound for a peer that never reads.
    if (socket_->state() == QLocalSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    connect(socket_, &QLocalSocket::disconnected, this, &QObject::deleteLater);
    QTimer::singleShot(kLastWordsMs, this, [this] {
        socket_->abort();
        deleteLater();
    });
}

}  // namespace nuv::tunneld
