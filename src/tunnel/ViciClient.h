#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

#include "tunnel/ViciMessage.h"

namespace nuv {

// What came of one command.
struct ViciAnswer {
    enum class Kind {
        Response,        // the daemon answered; `fields` holds the answer
        UnknownCommand,  // the daemon does not know the command (an older strongSwan)
        Failed,          // no answer: no daemon, a time-out, a broken or oversized packet
    };
    Kind kind = Kind::Failed;
    ViciFields fields;
    QString problem;  // Failed: why

    // The daemon answered "success = yes".
    bool Succeeded() const;
    // Why the command did not succeed, in a form that can go to the log.
    QString Why(QByteArrayView command) const;
};

// A client of strongSwan's VICI socket: commands are sent one at a time, in the order they
// were asked for, each with its own time limit; `done` is called once for every command,
// never from inside Call. A broken connection, a malformed or oversized packet or a missing
// answer fails the command at hand and every one waiting behind it, and closes the connection;
// the next Call opens a new one.
class ViciClient : public QObject {
public:
    using Done = std::function<void(const ViciAnswer&)>;

    explicit ViciClient(QString socketPath, QObject* parent = nullptr);
    ~ViciClient() override;

    void Call(QByteArray command, const ViciMessage& message, int timeoutMs, Done done);
    // Runs the queue to its end without an event loop, for at most `ms` in all (the commands'
    // own limits still hold). False when something was still unanswered at the end, which
    // then counts as failed.
    bool WaitForIdle(int ms);
    // Forgets every command not yet answered (no `done` for them) and closes the connection.
    void Drop();

private:
    struct Pending {
        QByteArray command;
        QByteArray segment;
        int timeoutMs;
        Done done;
    };

    void Connect();
    void SendHead();
    void OnReadable();
    void Fail(const QString& problem);
    void Finish(ViciAnswer answer);

    QString socketPath_;
    QLocalSocket socket_;
    QTimer answerTimer_;
    std::deque<Pending> pending_;
    QByteArray input_;
    bool headSent_ = false;
    bool connectQueued_ = false;
    quint64 generation_ = 0;  // changes whenever the queue is dropped or failed
};

// Why root must not hand a pre-shared key to the daemon behind `socketPath`, or nothing when
// it may: the folder that holds the socket must be root's and closed to others (so no one else
// can put a socket of their own there), and a socket that exists must be root's. A missing
// socket is no reason here: the dial then fails as an IPsec failure.
std::optional<QString> UntrustedViciSocket(const QString& socketPath);

}  // namespace nuv
