#pragma once

#include <sys/types.h>

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include "tunnel/OvpnOutputReader.h"
#include "tunneld/PushedDns.h"

namespace nuv {
class OvpnPasswordAnswerer;
}

namespace nuv::tunneld {

// One run of OpenVPN: the program in a process group of its own, its output turned into the
// client's event codes, its login prompt answered on the management socket from memory, and
// the server's pushed resolvers read from the report of the device's coming up on that socket
// (OpenVPN runs no script for it).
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
    // The tunnel's device came up; what the server pushed for name lookups, checked.
    void DnsPushed(const PushedDns& pushed);
    // The program is gone: `finalEvent` is the reader's closing code (0 when the last event
    // already explained the end).
    void Ended(int finalEvent, const QString& why);

private:
    void ReadOutput();
    void ReadManagementLine(const QByteArray& line);
    void ProgramEnded(int exitCode, QProcess::ExitStatus status);
    void KillGroup();

    Setup setup_;
    QProcess process_;
    OvpnOutputReader reader_;
    OvpnPasswordAnswerer* answerer_ = nullptr;
    QTimer killTimer_;
    pid_t pid_ = 0;
    QString lastAddress_;
    UpDownReport upDown_;
};

}  // namespace nuv::tunneld
