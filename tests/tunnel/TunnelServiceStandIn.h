#pragma once

// A stand-in for the tunnel service on a Unix socket of the test's own: it reads requests with
// the protocol library, records them, and answers as each test scripts it.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <functional>
#include <vector>

#include "tunnelproto/TunnelCodec.h"
#include "tunnelproto/TunnelFrameReader.h"

namespace nuv::test {

template <typename Done>
bool WaitUntil(Done done, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Lets queued calls that are already on their way arrive.
inline void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class TunnelServiceStandIn final : public QObject {
public:
    // What the service sends for a request: by default the request's Ok answer, and for
    // Status a report first.
    using Script = std::function<void(const tunnelproto::Request&)>;

    explicit TunnelServiceStandIn(const QString& path) {
        QLocalServer::removeServer(path);
        server_.listen(path);
        QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = server_.nextPendingConnection()) {
                client_ = s;
                reader_ = tunnelproto::TunnelFrameReader();
                ++connections;
                QObject::connect(s, &QLocalSocket::readyRead, this, [this, s] { Read(s); });
            }
        });
    }

    bool Listening() const { return server_.isListening(); }

    void Answer(const tunnelproto::Request& request,
                tunnelproto::AnswerCode code = tunnelproto::AnswerCode::Ok,
                const QString& text = {}) {
        Send(tunnelproto::Answer{static_cast<quint8>(tunnelproto::TypeOf(request)), code, text});
    }
    void Send(const tunnelproto::Event& event) { SendRaw(tunnelproto::EventFrame(event)); }
    void SendRaw(const QByteArray& bytes) {
        if (client_) {
            client_->write(bytes);
            client_->flush();
        }
    }
    void DropClient() {
        if (client_) client_->abort();
        client_ = nullptr;
    }

    template <typename T>
    int Count() const {
        int n = 0;
        for (const auto& r : requests) n += std::holds_alternative<T>(r) ? 1 : 0;
        return n;
    }
    template <typename T>
    const T* Last() const {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (const T* r = std::get_if<T>(&*it)) return r;
        return nullptr;
    }

    Script script;
    std::vector<tunnelproto::Request> requests;
    QByteArray received;  // every byte the client sent
    int connections = 0;

private:
    void Read(QLocalSocket* s) {
        const QByteArray bytes = s->readAll();
        received += bytes;
        reader_.Append(bytes);
        QByteArray body;
        while (reader_.TakeFrame(body) == tunnelproto::TunnelFrameReader::Next::Frame) {
            const tunnelproto::RequestDecoding d = tunnelproto::DecodeRequest(body);
            if (!d.request) continue;
            requests.push_back(*d.request);
            if (script) {
                script(*d.request);
            } else {
                if (std::holds_alternative<tunnelproto::Status>(*d.request))
                    Send(tunnelproto::StatusReport{});
                Answer(*d.request);
            }
        }
    }

    QLocalServer server_;
    QLocalSocket* client_ = nullptr;
    tunnelproto::TunnelFrameReader reader_;
};

}  // namespace nuv::test
