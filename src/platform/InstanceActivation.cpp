#include "platform/InstanceActivation.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace nuv {
namespace {

const QByteArray kShowRequest = "show\n";
const QByteArray kAnswer = "ok\n";
// A command line's request is one short line too; anything longer is not ours.
constexpr qsizetype kMaxRequest = 4096;
constexpr qsizetype kMaxAnswer = 64;
constexpr int kPeerTimeoutMs = 5000;  // a peer that says nothing is let go

// The socket's mode already keeps other users out; the kernel's word on who connected also
// covers a runtime folder whose modes were loosened.
bool PeerIsThisUser(const QLocalSocket& peer) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(peer.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) !=
        0)
        return false;
    return credentials.uid == ::geteuid();
}

}  // namespace

QString InstanceActivationPath(const QString& installFolder, const QString& programName) {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) return {};
    const QByteArray folder = QDir(installFolder).absolutePath().toUtf8();
    const QByteArray key =
        QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    return runtime + u'/' + programName + u'-' + QString::fromLatin1(key) + QStringLiteral(".sock");
}

InstanceActivationServer::~InstanceActivationServer() {
    server_.close();
}

bool InstanceActivationServer::Listen(std::function<void()> onShowRequest,
                                      std::function<void(QLocalSocket*, QByteArray)> onRequest) {
    onShowRequest_ = std::move(onShowRequest);
    onRequest_ = std::move(onRequest);
    if (path_.isEmpty()) return false;
    // Owner only: another user of the machine may not poke the subscriber's client.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path_);
    if (!server_.listen(path_)) return false;
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) Serve(peer);
    });
    return true;
}

void InstanceActivationServer::Serve(QLocalSocket* peer) {
    if (!PeerIsThisUser(*peer)) {
        peer->abort();
        peer->deleteLater();
        return;
    }
    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    auto* silence = new QTimer(peer);
    silence->setSingleShot(true);
    QObject::connect(silence, &QTimer::timeout, peer, [peer] { peer->abort(); });
    silence->start(kPeerTimeoutMs);
    QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer, silence] {
        if (!peer->canReadLine()) {
            if (peer->bytesAvailable() > kMaxRequest) peer->abort();
            return;
        }
        const QByteArray line = peer->readLine(kMaxRequest + 1);
        if (line == kShowRequest) {
            const QPointer<QLocalSocket> stillThere(peer);
            if (onShowRequest_) onShowRequest_();
            if (!stillThere) return;
            peer->write(kAnswer);
        } else if (onRequest_ && line.endsWith('\n')) {
            // The request is whole: the handler answers when it is ready (a caller that waits
            // for a result or follows events stays as long as it likes) and reads nothing more.
            silence->stop();
            QObject::disconnect(peer, &QLocalSocket::readyRead, peer, nullptr);
            onRequest_(peer, line.chopped(1));
            return;
        }
        peer->disconnectFromServer();
    });
}

bool RequestInstanceActivation(const QString& socketPath, int timeoutMs) {
    if (socketPath.isEmpty()) return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= kMaxAnswer) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.read(kMaxAnswer);
    }
    return answer == kAnswer;
}

}  // namespace nuv
