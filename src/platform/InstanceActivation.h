#pragma once

#include <QLocalServer>
#include <QString>
#include <functional>

namespace nuv {

// The socket on which the instance running from `installFolder` listens: in the user's runtime
// folder (XDG_RUNTIME_DIR, which only its owner may enter), one per install folder so that
// copies installed in different folders keep apart. Empty when the user has no usable runtime
// folder; a second start then only shows its notice.
QString InstanceActivationPath(const QString& installFolder, const QString& programName);

// Lets a second start of the program ask the instance already running from the same install
// folder to bring its window forward, and the command line talk to it. The socket is open to
// its own user only, and a peer of another user is turned away even where the file modes
// would let it in. A request is one line of at most 4096 bytes: "show", answered with "ok"
// once it was handled, or a command line's request, handed on whole.
class InstanceActivationServer {
public:
    explicit InstanceActivationServer(QString socketPath) : path_(std::move(socketPath)) {}
    ~InstanceActivationServer();
    InstanceActivationServer(const InstanceActivationServer&) = delete;
    InstanceActivationServer& operator=(const InstanceActivationServer&) = delete;

    // Listens from now on; `onShowRequest` runs for each request. Only the holder of the
    // single-instance lock calls this, so a socket found at the path is a leftover of an
    // instance that ended without removing it, and is replaced. False when no socket can be
    // made there (also for an empty path). `onRequest` gets every other line (without its
    // line feed) with the peer, which it answers and ends; without it such a peer is let go.
    bool Listen(std::function<void()> onShowRequest,
                std::function<void(QLocalSocket* peer, QByteArray line)> onRequest = {});

private:
    void Serve(QLocalSocket* peer);

    QString path_;
    QLocalServer server_;
    std::function<void()> onShowRequest_;
    std::function<void(QLocalSocket*, QByteArray)> onRequest_;
};

// The second start's side: sends "show" and waits at most `timeoutMs` in all for the answer.
// True when the running instance answered; false when none listens or it did not answer in
// time (a running instance busy with a blocking request still handles it afterwards).
bool RequestInstanceActivation(const QString& socketPath, int timeoutMs);

}  // namespace nuv
