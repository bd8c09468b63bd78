/*
 * Runs one OpenVPN process from start to end and turns what it prints into signals. Its output
 * goes through reader_ for the address and event codes, while lines from the management socket go
 * through upDown_ for the pushed DNS settings. Stop() asks the program to end and leads to Ended;
 * Kill() ends it at once without that signal.
 */
#include "tunneld/OpenVpnRun.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "tunnel/OvpnManagement.h"

namespace nuv::tunneld {

OpenVpnRun::OpenVpnRun(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
    killTimer_.setSingleShot(true);
    killTimer_.setInterval(kStopGraceMs);
    connect(&killTimer_, &QTimer::timeout, this, &OpenVpnRun::KillGroup);
}

OpenVpnRun::~OpenVpnRun() {
    // Cut first, so that no signal from the dying process reaches an object already being
    // destroyed.
    process_.disconnect(this);
    Kill();
    setup_.password.fill('\0');
}

bool OpenVpnRun::Start(QString* why) {
    process_.setProgram(setup_.program);
    process_.setArguments(setup_.arguments);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setWorkingDirectory(QStringLiteral("/"));
    // A group of its own, so that the end takes everything it started; and its end with the
    // service's, so that no tunnel outlives the service that answers for it.
    process_.setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    // Connected before the start, so that early output or a quick end is not missed.
    connect(&process_, &QProcess::readyReadStandardOutput, this, &OpenVpnRun::ReadOutput);
    connect(&process_, &QProcess::finished, this, &OpenVpnRun::ProgramEnded);
    process_.start();
    if (!process_.waitForStarted(2000)) {
        *why = QStringLiteral("%1: %2").arg(setup_.program, process_.errorString());
        process_.disconnect(this);
        return false;
    }
    // Because of setsid() this pid is also the id of the process group, which KillGroup() relies
    // on.
    pid_ = static_cast<pid_t>(process_.processId());
    answerer_ =
        new OvpnPasswordAnswerer(setup_.managementSocket, setup_.user, setup_.password, this);
    // Overwritten only after the answerer has been given both. A failed start returns earlier and
    // leaves them in place.
    setup_.user.fill('\0');
    setup_.password.fill('\0');
    connect(answerer_, &OvpnPasswordAnswerer::LineArrived, this, &OpenVpnRun::ReadManagementLine);
    answerer_->Start();
    return true;
}

void OpenVpnRun::Stop() {
    // SIGTERM goes to the program alone, giving it kStopGraceMs to shut down before the timer
    // kills the group. Calling again sends the signal again but does not extend that time.
    if (pid_ <= 0 || process_.state() == QProcess::NotRunning) return;
    ::kill(pid_, SIGTERM);
    if (!killTimer_.isActive()) killTimer_.start();
}

void OpenVpnRun::Kill() {
    killTimer_.stop();
    if (pid_ <= 0) return;
    process_.disconnect(this);
    KillGroup();
    process_.waitForFinished(1000);
    if (answerer_) answerer_->Stop();
    pid_ = 0;
}

void OpenVpnRun::KillGroup() {
    // A negative pid addresses the whole group. The check matters because kill(0) would hit the
    // service's own group.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

void OpenVpnRun::ReadOutput() {
    const std::vector<int> events = reader_.Feed(process_.readAllStandardOutput());
    // The address is announced before the events of the same chunk, so a receiver already knows it
    // when they arrive.
    if (reader_.TunnelAddress() != lastAddress_) {
        lastAddress_ = reader_.TunnelAddress();
        emit AddressSeen(lastAddress_);
    }
    for (const int code : events) emit Event(code);
}

void OpenVpnRun::ReadManagementLine(const QByteArray& line) {
    if (upDown_.Feed(line)) emit DnsPushed(PushedDnsFrom(upDown_.Environment()));
}

void OpenVpnRun::ProgramEnded(int exitCode, QProcess::ExitStatus status) {
    // Output may still be unread when the process finishes; it is taken in first, so its events
    // come before Ended.
    ReadOutput();
    killTimer_.stop();
    // Whatever the program left in its group goes with it.
    KillGroup();
    pid_ = 0;
    if (answerer_) answerer_->Stop();
    const QString why = status == QProcess::CrashExit
                            ? QStringLiteral("OpenVPN ended by a signal")
                            : QStringLiteral("OpenVPN ended with status %1").arg(exitCode);
    emit Ended(reader_.Finish(), why);
}

}  // namespace nuv::tunneld
