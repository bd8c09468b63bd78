#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "tunnel/RasLayer.h"
#include "tunnel/ViciClient.h"

namespace nuv {

// Where the programs of the remote-access layer are. The layer runs as root: pppd gets every
// option on its command line, pptp and xl2tpd run with root's rights and strongSwan takes
// root's commands. Tests point the programs at stand-ins.
struct PppdPrograms {
    QString pppd = QStringLiteral("/usr/sbin/pppd");
    QString pptp = QStringLiteral("/usr/sbin/pptp");
    QString xl2tpd = QStringLiteral("/usr/sbin/xl2tpd");
    // strongSwan's control socket (VICI), which only root may use.
    QString viciSocket = QStringLiteral("/run/charon.vici");
    // Private folder (0700) of the L2TP call: xl2tpd's configuration and control pipe, pppd's
    // options file (with the password, until pppd has read it) and log.
    QString runtimeFolder = QStringLiteral("/run/nuvclient");
    QString netClassFolder = QStringLiteral("/sys/class/net");
    // The caller keeps the way to the server outside the tunnel itself (the tunnel service
    // adds the host route), so pptp must not add one of its own.
    bool hostRouteByCaller = false;
    int hangUpKillMs = 5000;       // SIGKILL follows SIGTERM after this long
    int ipsecTimeLimitMs = 20000;  // a wrong pre-shared key never fails clearly
    int ipsecCommandMs = 3000;     // every other command to strongSwan
};

// The processes of one dial. They report pppd's output lines and, once, the end of the dial
// with a remote-access code (or 0 when it ended after a hang-up or without a failure).
class PppdDial : public QObject {
public:
    struct Sink {
        std::function<void(const QString& line)> line;
        std::function<void(int rasError)> ended;
    };

    ~PppdDial() override = default;
    // 0 when the processes run; otherwise a remote-access code and nothing runs.
    virtual int Start() = 0;
    // Asks the processes to end; `ended` follows.
    virtual void HangUp() = 0;

    // Splits output into lines (LF or CRLF) and hands complete ones to `take`; `flush` hands
    // over an unfinished last line too.
    static void Feed(QByteArray& buffer, const QByteArray& bytes, bool flush,
                     const std::function<void(const QString&)>& take);

protected:
    explicit PppdDial(Sink sink) : sink_(std::move(sink)) {}
    void End(int rasError);

    Sink sink_;
    bool ended_ = false;
};

// PPTP: pppd with pptp on its pty; the password through a pipe and pppd's passwordfd plugin.
class PptpDial final : public PppdDial {
public:
    PptpDial(const PppdPrograms& programs, RasEntry entry, RasDialParams params, Sink sink);
    ~PptpDial() override;
    int Start() override;
    void HangUp() override;

private:
    void OnFinished(int exitCode, QProcess::ExitStatus status);

    PppdPrograms programs_;
    RasEntry entry_;
    RasDialParams params_;
    QProcess pppd_;
    QByteArray buffer_;
    QTimer killTimer_;
    bool hangingUp_ = false;
};

// L2TP: with a pre-shared key IPsec first, through strongSwan's control socket (the key goes
// to the daemon's memory only, and is taken back when the call ends), then xl2tpd, which
// starts pppd for the call. xl2tpd hands pppd only an options file, so the password waits in a
// 0600 file of the private folder (under /run, in memory) until pppd has read it, and is
// removed then.
class L2tpDial final : public PppdDial {
public:
    L2tpDial(const PppdPrograms& programs, RasEntry entry, RasDialParams params,
             QString preSharedKey, Sink sink);
    ~L2tpDial() override;
    int Start() override;
    void HangUp() override;

private:
    QString File(const char* name) const;
    void StartIpsec();
    // Every end of the call: the daemon closes the association and forgets the connection and
    // the key. `report`: the outcome may go to the log (not from the destructor).
    void EndIpsec(bool report = true);
    void StartXl2tpd();
    void OnXl2tpdLine(const QString& line);
    void Tick();
    bool SendControl(const QByteArray& command);
    void Finish(int rasError);

    PppdPrograms programs_;
    RasEntry entry_;
    RasDialParams params_;
    QString preSharedKey_;
    QProcess xl2tpd_;
    std::unique_ptr<ViciClient> vici_;
    QByteArray xl2tpdBuffer_;
    QByteArray logBuffer_;
    qint64 logOffset_ = 0;
    QTimer tick_;
    QTimer killTimer_;
    bool usesIpsec_ = false;
    bool ipsecEnded_ = false;
    bool wantCall_ = false;
    bool optionsRemoved_ = false;
    bool hangingUp_ = false;
    int pendingError_ = 0;
};

}  // namespace nuv
