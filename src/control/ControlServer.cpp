/*
 * Runs each request line and remembers how to stop the callers that go on listening. Serve queues
 * the work, Run parses it and hands it to the commands, and a returned stop function is kept under
 * its socket until the socket is destroyed or the server goes.
 */
#include "control/ControlServer.h"

#include <QLocalSocket>
#include <QPointer>

namespace nuv::control {

ControlServer::~ControlServer() {
    // Cut first: a socket destroyed during the loop below would otherwise change listening_ while
    // it is being walked.
    for (const QMetaObject::Connection& watch : std::as_const(goneWatches_))
        QObject::disconnect(watch);
    for (const auto& [peer, stop] : listening_.asKeyValueRange()) {
        stop();
        peer->disconnectFromServer();
    }
}

void ControlServer::Serve(QLocalSocket* peer, const QByteArray& line) {
    // Runs once the socket's own signal has returned: a logout waits in nested event loops, in
    // which the caller may leave and its socket be deleted.
    QMetaObject::invokeMethod(
        peer, [this, peer, line] { Run(peer, line); }, Qt::QueuedConnection);
}

void ControlServer::Run(QLocalSocket* peer, const QByteArray& line) {
    const QPointer<QLocalSocket> alive(peer);
    const ControlPeer reply{[alive](const QByteArray& text) {
                                if (alive) alive->write(text);
                            },
                            [alive] {
                                if (alive) alive->disconnectFromServer();
                            }};
    const ParsedRequest parsed = ParseRequest(line);
    if (!parsed.request) {
        reply.send(AnswerLine({kBadUsage, parsed.error, {}}));
        reply.finish();
        return;
    }
    std::function<void()> stop = commands_.Run(*parsed.request, reply);
    // No stop function means nothing to keep. If the socket died during the command, its destroyed
    // signal has already passed, so the stop must run now.
    if (!stop || !alive) {
        if (stop) stop();
        return;
    }
    listening_.insert(peer, std::move(stop));
    goneWatches_.insert(peer, QObject::connect(peer, &QObject::destroyed, [this, peer] {
                            // take removes the entry before the stop runs, so it is called once.
                            if (auto stopIt = listening_.take(peer)) stopIt();
                            goneWatches_.remove(peer);
                        }));
}

}  // namespace nuv::control
