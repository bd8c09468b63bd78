#pragma once

#include <sys/types.h>

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include "tunnel/OvpnOutputReader.h"

namespace nuv {
class OvpnPasswordAnswerer;
}

namespace nuv::tunneld {

// One run of OpenVPN: the program in a process group of its own, its output turned into the
// client's event codes, and its login prompt answered on the management socket from memory.
class OpenVpnRun : public QObject {
    Q_OBJECT

public:
    struct Setup {
        QString program;
        QStringList arguments;
        QString managementSocket;
        QByteArray user;  // as the client sends them to OpenVPN (code page 949)
        QByteArray password;
    };

    explicit OpenVpnRun(Setup setup, QObject* parent = nullptr);
    ~OpenVpnRun() override;

    // False (with why) when the program could not be started.
    bool Start(QString* why);
    // SIGTERM, which OpenVPN answers by removing its routes and device; the whole group is
    // killed if it is still there after kStopGraceMs.
    void Stop();
    // At once, the whole group, without events: for a run that a new one replaces.
    void Kill();

    pid_t ProcessId() const { return pid_; }
    const QString& TunnelAddress() const { return reader_.TunnelAddress(); }

    static constexpr int kStopGraceMs = 1000;

signals:
    void Event(int code);
    void AddressSeen(const QString& address);
    // The program is gone: `finalEvent` is the reader's closing code (0 when the last event
    // already explained the end).
    void Ended(int finalEvent, const QString& why);

private:
    void ReadOutput();
    void ProgramEnded(int exitCode, QProcess::ExitStatus status);
    void KillGroup();

    Setup setup_;
    QProcess process_;
    OvpnOutputReader reader_;
    OvpnPasswordAnswerer* answerer_ = nullptr;
    QTimer killTimer_;
    pid_t pid_ = 0;
    QString lastAddress_;
};

}  // namespace nuv::tunneld
