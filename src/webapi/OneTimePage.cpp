#include "webapi/OneTimePage.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <array>
#include <memory>

#include "platform/SocketOwner.h"

namespace nuv {
namespace {

constexpr char kNotFound[] =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
    "Connection: close\r\n\r\n";

// 256 random bits from the system's source, URL-safe.
QByteArray RandomPath() {
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           static_cast<qsizetype>(sizeof words));
    return '/' + bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

OneTimePage::OneTimePage(QByteArray page) : page_(std::move(page)), path_(RandomPath()) {
    server_.setMaxPendingConnections(8);
    connect(&server_, &QTcpServer::newConnection, this, &OneTimePage::OnNewConnection);
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        Wipe();
        return;
    }
    url_ = QStringLiteral("http://127.0.0.1:%1%2")
               .arg(server_.serverPort())
               .arg(QString::fromLatin1(path_));
}

OneTimePage::~OneTimePage() {
    server_.close();
    Wipe();
}

void OneTimePage::Wipe() {
    page_.fill('\0');
    page_.clear();
}

void OneTimePage::OnNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        auto request = std::make_shared<Request>();
        // Asked before anything is read, while the peer's socket is sure to be open.
        request->fromOwner = FromOwner(*socket);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, request] { OnReadable(*socket, *request); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that does not finish within the bound is dropped.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
    }
}

bool OneTimePage::FromOwner(const QTcpSocket& socket) {
    bool okPeer = false;
    bool okLocal = false;
    const quint32 peer = socket.peerAddress().toIPv4Address(&okPeer);
    const quint32 local = socket.localAddress().toIPv4Address(&okLocal);
    if (!okPeer || !okLocal) return false;
    // The peer's socket: its local end is this connection's remote one.
    TcpConnectionEntry peerEnds;
    peerEnds.localAddress = htonl(peer);
    peerEnds.localPort = socket.peerPort();
    peerEnds.remoteAddress = htonl(local);
    peerEnds.remotePort = socket.localPort();
    const std::optional<uid_t> owner = TcpSocketOwner(peerEnds);
    return owner && *owner == ::geteuid();
}

void OneTimePage::OnReadable(QTcpSocket& socket, Request& request) {
    if (request.answered) {
        socket.readAll();
        return;
    }
    request.head += socket.readAll();
    const qsizetype end = request.head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (request.head.size() > kMaxRequestBytes) socket.abort();
        return;
    }
    request.answered = true;
    // "GET <path> HTTP/1.x" from the owner: only the page's own path, and only once. Another
    // user's request is read to its end first, so it gets the plain 404 and not a reset.
    const QList<QByteArray> requestLine =
        request.head.left(request.head.indexOf("\r\n")).split(' ');
    const bool wanted = request.fromOwner && requestLine.size() == 3 && requestLine[0] == "GET" &&
                        requestLine[1] == path_ && requestLine[2].startsWith("HTTP/1.") &&
                        !served_ && !page_.isEmpty();
    if (!wanted) {
        Answer(socket, kNotFound, {});
        return;
    }
    served_ = true;
    server_.close();
    Answer(socket,
           QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n") +
               "Content-Length: " + QByteArray::number(page_.size()) +
               "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
               "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
           page_);
    Wipe();
}

void OneTimePage::Answer(QTcpSocket& socket, const QByteArray& head, const QByteArray& body) {
    socket.write(head);
    socket.write(body);
    socket.disconnectFromHost();  // once the bytes are out
}

}  // namespace nuv
