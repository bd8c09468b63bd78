#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace nuv {

// One page handed to the browser without a file: an HTTP server on a free loopback port that
// answers a GET of one random, unguessable path exactly once and then stops listening. Any
// other request gets "404 Not Found" and nothing of the page. The loopback port is open to
// every user of the machine, and the address travels on the browser's command line, which
// every user can read; so only a connection made by this program's own user is served, and
// another user's gets the 404 and leaves the page for the owner. The kernel's socket table
// says whose the connection is; when it cannot tell, the connection is not the owner's.
// Every browser reaches it, also one confined as a snap or a flatpak, which cannot read this
// user's runtime or temporary folders. The page is wiped from memory once served and when the
// object ends; the object also ends the listening and every connection. It runs on the thread
// that created it.
class OneTimePage final : public QObject {
public:
    explicit OneTimePage(QByteArray page);
    ~OneTimePage() override;
    OneTimePage(const OneTimePage&) = delete;
    OneTimePage& operator=(const OneTimePage&) = delete;

    // "http://127.0.0.1:<port>/<random>"; empty when no port could be opened.
    QString Url() const { return url_; }
    bool Served() const { return served_; }

    // Bytes of one request's head at most, and how long a connection may take to send it.
    static constexpr qsizetype kMaxRequestBytes = 8192;
    static constexpr int kRequestTimeoutMs = 5000;

private:
    struct Request {
        QByteArray head;  // what arrived of the request so far
        bool answered = false;
        bool fromOwner = false;  // the peer's socket is this program's user's
    };

    void OnNewConnection();
    static bool FromOwner(const QTcpSocket& socket);
    void OnReadable(QTcpSocket& socket, Request& request);
    void Answer(QTcpSocket& socket, const QByteArray& head, const QByteArray& body);
    void Wipe();

    QTcpServer server_;
    QByteArray page_;
    QByteArray path_;
    QString url_;
    bool served_ = false;
};

}  // namespace nuv
