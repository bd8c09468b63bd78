#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <functional>

#include "support/TestSupport.h"

namespace nuv::test {

// Runs Qt's event loop until `condition` holds or `timeoutMs` has passed; true when it held.
bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// The session-management server and failure-report endpoint of tests/standins/session_server.py,
// run as a child process on loopback. It plays the steps of its script per connection,
// checks the client's frames byte for byte and reports everything it sees as events.
class SessionStandIn {
public:
    // `script` as the stand-in documents it ({"connections": {"1": [steps]}, "default": [...]}).
    // Port 0 picks a free one.
    explicit SessionStandIn(const QJsonObject& script = {},
                            const QString& host = QStringLiteral("127.0.0.1"), quint16 port = 0);
    ~SessionStandIn();
    SessionStandIn(const SessionStandIn&) = delete;
    SessionStandIn& operator=(const SessionStandIn&) = delete;

    bool ready() const { return tcpPort_ != 0; }
    QString host() const { return host_; }
    quint16 tcpPort() const { return tcpPort_; }
    quint16 udpPort() const { return udpPort_; }

    // More steps for connection `connection` (numbered from 1; it may not exist yet).
    void Play(int connection, const QJsonArray& steps);

    // Events of one kind ("accept", "frame", "closed", "check", "datagram", ...), of every
    // connection (0) or of one.
    QList<QJsonObject> Events(const QString& kind, int connection = 0) const;
    int Count(const QString& kind, int connection = 0) const {
        return static_cast<int>(Events(kind, connection).size());
    }
    // Frame types the client sent on a connection, in order.
    QList<int> FrameTypes(int connection) const;
    // Checks that failed, each with what was expected and what arrived.
    QStringList FailedChecks() const;
    bool WaitForCount(const QString& kind, int connection, int count, int timeoutMs = 10000) {
        return ProcessEventsUntil([&] { return Count(kind, connection) >= count; }, timeoutMs);
    }

    // Steps of a server message and of the client's expected frames, for building scripts.
    static QJsonObject Send(const QJsonObject& message) { return {{"send", message}}; }
    static QJsonObject SendType(int type) { return Send({{"type", type}}); }
    static QJsonObject Raw(const QByteArray& bytes) {
        return {{"raw", QString::fromLatin1(bytes.toHex())}};
    }
    static QJsonObject Close() { return {{"close", true}}; }
    static QJsonObject Expect(const QString& what) { return {{"expect", what}}; }
    static QJsonObject Wait(int ms) { return {{"wait_ms", ms}}; }
    // Faults: the first `bytes` bytes of a message's frame only; `count` frames in one stream.
    static QJsonObject Cut(const QJsonObject& message, int bytes) {
        return {{"send", message}, {"cut", bytes}};
    }
    static QJsonObject Flood(const QJsonArray& messages, int count) {
        return {{"flood", messages}, {"count", count}};
    }

private:
    void ReadOutput();

    QProcess process_;
    TempFolder folder_;
    QString host_;
    quint16 tcpPort_ = 0;
    quint16 udpPort_ = 0;
    QByteArray pendingOutput_;
    QList<QJsonObject> events_;
};

}  // namespace nuv::test
