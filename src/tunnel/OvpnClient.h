#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "tunnel/OvpnCommandLine.h"
#include "tunnel/OvpnOutputReader.h"
#include "tunnel/VPN.h"

class QProcess;
class QTemporaryDir;

namespace nuv {

class FormPoster;
class MessagePump;
class OvpnPasswordAnswerer;
class Prompt;
class TapAdapter;
class TunnelEvents;

// What an OpenVPN tunnel needs from the rest of the client.
struct OvpnSetup {
    QString installFolder;
    QString webHost;              // for the bandwidth request
    int port = 80;                // the tunnel server's OpenVPN port
    FormPoster* web = nullptr;    // none: no bandwidth limit
    Prompt* prompt = nullptr;     // the question before a TAP installation
    MessagePump* pump = nullptr;  // waits that keep the main window's events going
    TapAdapter* tap = nullptr;    // none: the kernel's TUN driver, always present
};

// The OpenVPN tunnel: runs the install folder's OpenVPN program (nuv_openvpn) and turns its
// output into events for the main window. The program runs in a process group of its own, so
// whatever it starts ends with it.
class OvpnClient final : public QObject, public VPN {
    Q_OBJECT

public:
    // Connect's failure codes.
    static constexpr int kTapMissing = 11;
    static constexpr int kNoChannel = 12;  // the private folder for the login answers
    static constexpr int kStartFailed = 13;

    explicit OvpnClient(OvpnSetup setup);
    // Ends a program that still runs: a client that goes away takes its tunnel with it.
    ~OvpnClient() override;

    void Stop() override;
    int Connect(TunnelEvents* window, const QString& userName, const QString& password,
                const QString& server) override;
    void Disconnect() override;
    QString GetTunnelAddress() override { return tunnelAddress_; }
    QString GetStatisticsText() override { return {}; }

    // Installs the newer driver after OpenVPN reported the old one; false without an adapter.
    bool UpdateTap();

    // The arguments of the last start, and the bandwidth limit it used.
    const QStringList& LastArguments() const { return lastArguments_; }
    int BandwidthLimit() const { return bandwidthLimit_; }
    // The running program's process id, 0 when none runs.
    pid_t RunningProcessId() const;

private:
    // "nuv_exit": OpenVPN's exit event on Windows. Linux's OpenVPN ends cleanly on SIGTERM,
    // so setting the event sends that signal to the running program.
    struct ExitEvent {
        QString name = QStringLiteral("nuv_exit");
        pid_t pid = 0;  // 0: no event (no program running)
        void Set() const;
    };

    bool AskToInstallTap();
    int Start();
    void ReadOutput();
    void ProgramEnded();
    void Post(int code);
    void KillProgramGroup();
    void EndRun();

    OvpnSetup setup_;
    OvpnFiles files_;
    TunnelEvents* window_ = nullptr;
    QString userName_;
    QString server_;  // the password is kept only by the answerer of the running program
    ExitEvent exitEvent_;
    QString tunnelAddress_;
    int bandwidthLimit_ = 0;
    QStringList lastArguments_;

    QProcess* process_ = nullptr;
    OvpnOutputReader reader_;
    OvpnPasswordAnswerer* answerer_ = nullptr;
    std::unique_ptr<QTemporaryDir> managementFolder_;
};

}  // namespace nuv
