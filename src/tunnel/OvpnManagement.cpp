/*
 * Connects to OpenVPN's management socket, reads it line by line and writes the login commands
 * back when the prompt appears. Start tries at once and then on a timer until a connection stands;
 * from there the socket's readyRead signal drives the work. Stop wipes the credentials, so an
 * answerer serves one run and cannot log in again afterwards.
 */
#include "tunnel/OvpnManagement.h"

#include <QLocalSocket>

namespace nuv {
namespace {

constexpr int kRetryMilliseconds = 50;
const QByteArray kAuthPrompt = QByteArrayLiteral(">PASSWORD:Need 'Auth' username/password");

// Overwrites before clearing, because clear alone lets go of the buffer with the bytes still in
// it.
void Wipe(QByteArray& secret) {
    secret.fill('\0');
    secret.clear();
}

}  // namespace

QByteArray QuoteManagementValue(const QByteArray& value) {
    QByteArray quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    for (const char c : value) {
        if (c == '\n' || c == '\r' || c == '\0') continue;
        // The value a"b is sent as "a\"b", so the inner quote does not end it.
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

QByteArray AuthReplies(const QByteArray& userName, const QByteArray& password) {
    return QByteArrayLiteral("username \"Auth\" ") + QuoteManagementValue(userName) +
           QByteArrayLiteral("\npassword \"Auth\" ") + QuoteManagementValue(password) + '\n';
}

QByteArray ManagementAnswer(const QByteArray& line, const QByteArray& userName,
                            const QByteArray& password) {
    if (!line.trimmed().startsWith(kAuthPrompt)) return {};
    return AuthReplies(userName, password);
}

OvpnPasswordAnswerer::OvpnPasswordAnswerer(QString socketPath, QByteArray userName,
                                           QByteArray password, QObject* parent)
    : QObject(parent),
      socketPath_(std::move(socketPath)),
      userName_(std::move(userName)),
      password_(std::move(password)) {
    retry_.setInterval(kRetryMilliseconds);
    connect(&retry_, &QTimer::timeout, this, &OvpnPasswordAnswerer::TryConnect);
}

OvpnPasswordAnswerer::~OvpnPasswordAnswerer() {
    Stop();
}

void OvpnPasswordAnswerer::Start() {
    // Runs before the first try, because a successful TryConnect stops the timer; in the other
    // order it would keep ticking beside an open connection.
    retry_.start();
    TryConnect();
}

void OvpnPasswordAnswerer::Stop() {
    retry_.stop();
    if (socket_) {
        // Must precede abort, whose disconnected signal would otherwise run the handler that sets
        // socket_ to null, and the deleteLater below would use it.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    Wipe(userName_);
    Wipe(password_);
}

void OvpnPasswordAnswerer::TryConnect() {
    if (socket_) return;
    auto* socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::readyRead, this, &OvpnPasswordAnswerer::ReadLines);
    socket->connectToServer(socketPath_);
    // Unix sockets connect at once or not at all.
    if (socket->state() != QLocalSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    socket_ = socket;
    retry_.stop();
    // The retry timer stays off after the other side closes; no new connection is tried.
    connect(socket, &QLocalSocket::disconnected, this, [this] {
        if (socket_) socket_->deleteLater();
        socket_ = nullptr;
    });
}

void OvpnPasswordAnswerer::ReadLines() {
    // socket_ is tested on each pass, since a receiver of LineArrived may call Stop in the middle
    // of the loop.
    while (socket_ && socket_->canReadLine()) {
        const QByteArray line = socket_->readLine();
        QByteArray replies = ManagementAnswer(line, userName_, password_);
        if (replies.isEmpty()) {
            emit LineArrived(line);
            continue;
        }
        socket_->write(replies);
        socket_->flush();
        Wipe(replies);
        // Counts answers written, not logins accepted; a repeated prompt gets the same credentials
        // again.
        ++answered_;
    }
}

}  // namespace nuv
