#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <functional>

#include "control/ControlCommands.h"

class QLocalSocket;

namespace nuv::control {

// Takes the command line's requests that reach the activation socket (whose owner-only mode
// and peer check already keep other users out): parses each line whole, answers a malformed
// one with exit 2 and its reason, and runs the others. A caller that leaves early stops what
// it was listening to; the client itself never notices a bad caller.
class ControlServer {
public:
    explicit ControlServer(ControlCommands& commands) : commands_(commands) {}
    // Stops every listening caller, so that none outlives the client's events.
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // One request line, without its line feed, of a peer that nobody else reads any more.
    void Serve(QLocalSocket* peer, const QByteArray& line);

private:
    void Run(QLocalSocket* peer, const QByteArray& line);

    ControlCommands& commands_;
    QHash<QLocalSocket*, std::function<void()>> listening_;
    QHash<QLocalSocket*, QMetaObject::Connection> goneWatches_;
};

}  // namespace nuv::control
