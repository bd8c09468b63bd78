#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QLocalSocket;

namespace nuv {

// A value as OpenVPN's management interface reads it: in double quotes, with backslash and
// double quote escaped by a backslash. Line breaks and NUL would end the command early and let
// the rest be read as a command of its own, so they are left out.
QByteArray QuoteManagementValue(const QByteArray& value);

// The two commands that answer ">PASSWORD:Need 'Auth' username/password".
QByteArray AuthReplies(const QByteArray& userName, const QByteArray& password);

// What to send back for one line from the management interface: the login commands for the
// login prompt, nothing for every other line (notices, results of commands).
QByteArray ManagementAnswer(const QByteArray& line, const QByteArray& userName,
                            const QByteArray& password);

// Answers OpenVPN's login prompt through its management socket (Linux's OpenVPN never reads
// answers from a pipe). OpenVPN creates the socket shortly after it starts, so the answerer
// keeps trying to connect until it can. The credentials live only in memory and are wiped
// when the answerer stops; they never reach a command line, a file or the log. Every other
// line of the interface is passed on as it came.
class OvpnPasswordAnswerer : public QObject {
    Q_OBJECT

public:
    // `userName` and `password` are the bytes to send (code page 949).
    OvpnPasswordAnswerer(QString socketPath, QByteArray userName, QByteArray password,
                         QObject* parent = nullptr);
    ~OvpnPasswordAnswerer() override;

    void Start();
    void Stop();
    // How many login prompts were answered.
    int Answered() const { return answered_; }

signals:
    // A line of the management interface that is not the login prompt (notices, reports).
    void LineArrived(const QByteArray& line);

private:
    void TryConnect();
    void ReadLines();

    QString socketPath_;
    QByteArray userName_;
    QByteArray password_;
    QLocalSocket* socket_ = nullptr;
    QTimer retry_;
    int answered_ = 0;
};

}  // namespace nuv
