#include "tunnel/OvpnClient.h"

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/MessagePump.h"
#include "platform/Prompt.h"
#include "platform/TextCodec.h"
#include "tunnel/OvpnManagement.h"
#include "tunnel/OwnProgramRecord.h"
#include "tunnel/TapAdapter.h"
#include "tunnel/TunnelEvents.h"
#include "webapi/FormPoster.h"

namespace nuv {
namespace {

// Long enough for OpenVPN to close the tunnel device and remove its routes.
constexpr int kExitWaitMilliseconds = 1000;
// Events of the first moments may already be handled before Connect returns.
constexpr int kStartWaitMilliseconds = 200;
constexpr int kReapMilliseconds = 5000;

void KillGroupOrProcess(pid_t pid) {
    // Programs started here lead a process group of their own; anything else is ended alone.
    if (::getpgid(pid) == pid)
        ::kill(-pid, SIGKILL);
    else
        ::kill(pid, SIGKILL);
}

// Records the program the client just started, so that a run after a crash can end it. A
// folder that cannot be written only loses that: the program runs all the same.
void RecordOwnProgram(const QString& file, pid_t pid) {
    if (const std::optional<ProcessIdentity> identity = IdentityOf(pid))
        SaveProgramRecord(file, *identity);
}

}  // namespace

void OvpnClient::ExitEvent::Set() const {
    if (pid > 0) ::kill(pid, SIGTERM);
}

OvpnClient::OvpnClient(OvpnSetup setup) : setup_(std::move(setup)), files_(setup_.installFolder) {}

OvpnClient::~OvpnClient() {
    if (!process_) return;
    process_->disconnect(this);
    if (process_->state() != QProcess::NotRunning) {
        exitEvent_.Set();
        if (!process_->waitForFinished(kExitWaitMilliseconds)) KillProgramGroup();
    }
    EndRun();
}

pid_t OvpnClient::RunningProcessId() const {
    if (!process_ || process_->state() == QProcess::NotRunning) return 0;
    return static_cast<pid_t>(process_->processId());
}

void OvpnClient::Stop() {
    KillProgramGroup();
    // The program that an earlier run of the client started and left behind when it crashed.
    // Only that very process: nuv_openvpn is usually the machine's own OpenVPN, which the
    // subscriber may run for other VPNs.
    if (const std::optional<pid_t> left = RecordedProcessStillRunning(files_.runRecord))
        KillGroupOrProcess(*left);
    QFile::remove(files_.runRecord);
}

void OvpnClient::KillProgramGroup() {
    const pid_t pid = RunningProcessId();
    if (pid <= 0) return;
    // The caller ends the program on purpose, so no "ended" event follows: late, it would
    // start a reconnection nobody asked for.
    process_->disconnect(this);
    // The whole group: also whatever the program started, and a program stuck in a prompt,
    // which would ignore SIGTERM.
    ::kill(-pid, SIGKILL);
    process_->waitForFinished(kReapMilliseconds);
    EndRun();
}

int OvpnClient::Connect(TunnelEvents* window, const QString& userName, const QString& password,
                        const QString& server) {
    Stop();
    window_ = window;
    userName_ = userName;
    server_ = server;

    bandwidthLimit_ = 0;
    if (setup_.web)
        bandwidthLimit_ = BandwidthLimitFromAnswer(
            setup_.web->HttpFormPostPlain(QosUrl(setup_.webHost), QosBody(userName)));

    if (setup_.tap && !setup_.tap->IsTapInstalled() && !AskToInstallTap()) return kTapMissing;

    // OpenVPN answers only on its management socket; the folder keeps everyone else out.
    managementFolder_ =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/nuv-XXXXXX"));
    if (!managementFolder_->isValid()) {
        managementFolder_.reset();
        return kNoChannel;
    }
    const QString socketPath = managementFolder_->filePath(QStringLiteral("m"));
    answerer_ =
        new OvpnPasswordAnswerer(socketPath, WideToAnsi(userName), WideToAnsi(password), this);

    lastArguments_ = OvpnArguments(files_, server, setup_.port, socketPath,
                                   ShaperBytesPerSecond(bandwidthLimit_));
    const int started = Start();
    if (started != 0) return started;
    answerer_->Start();
    if (setup_.pump) setup_.pump->Pump(kStartWaitMilliseconds);
    return 0;
}

bool OvpnClient::AskToInstallTap() {
    if (!setup_.prompt) return false;
    const PromptAnswer answer = setup_.prompt->Show(ServiceNotice(
        QStringLiteral("TAP 인터페이스가 설치되지 않았습니다.\n설치하시겠습니까?\n(설치하는데 "
                       "수분이 걸릴 수 있습니다.)"),
        PromptIcon::Information, PromptButtons::YesNo));
    return answer == PromptAnswer::Yes && setup_.tap->InstallTap();
}

int OvpnClient::Start() {
    if (process_) process_->deleteLater();
    process_ = new QProcess(this);
    reader_ = OvpnOutputReader();
    process_->setProgram(files_.program);
    process_->setArguments(lastArguments_);
    // One stream, read as it comes, like the console the Windows program read.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setChildProcessModifier([] { ::setsid(); });
    connect(process_, &QProcess::readyReadStandardOutput, this, &OvpnClient::ReadOutput);
    // The end of the program, not the end of its output: a program it started could hold
    // the output open for ever.
    connect(process_, &QProcess::finished, this, &OvpnClient::ProgramEnded);
    process_->start();
    if (!process_->waitForStarted(kReapMilliseconds)) {
        process_->disconnect(this);
        EndRun();
        return kStartFailed;
    }
    exitEvent_.pid = static_cast<pid_t>(process_->processId());
    RecordOwnProgram(files_.runRecord, exitEvent_.pid);
    return 0;
}

void OvpnClient::ReadOutput() {
    const std::vector<int> events = reader_.Feed(process_->readAllStandardOutput());
    if (!reader_.TunnelAddress().isEmpty()) tunnelAddress_ = reader_.TunnelAddress();
    for (const int code : events) Post(code);
}

void OvpnClient::ProgramEnded() {
    ReadOutput();
    EndRun();
    if (const int code = reader_.Finish()) Post(code);
}

void OvpnClient::EndRun() {
    if (exitEvent_.pid > 0) {
        const std::optional<ProcessIdentity> recorded = LoadProgramRecord(files_.runRecord);
        if (recorded && recorded->pid == exitEvent_.pid) QFile::remove(files_.runRecord);
    }
    exitEvent_.pid = 0;
    if (answerer_) {
        answerer_->Stop();
        answerer_->deleteLater();
        answerer_ = nullptr;
    }
    managementFolder_.reset();
}

void OvpnClient::Post(int code) {
    // Queued, as the Windows reader posted its message: the handler may stop this tunnel.
    QMetaObject::invokeMethod(
        this,
        [this, code] {
            if (window_) window_->OnOvpnEvent(code, 0);
        },
        Qt::QueuedConnection);
}

void OvpnClient::Disconnect() {
    exitEvent_.Set();
    if (setup_.pump)
        setup_.pump->Pump(kExitWaitMilliseconds);
    else if (process_)
        process_->waitForFinished(kExitWaitMilliseconds);
    // A program still there after the wait (stuck in a prompt, or deaf to SIGTERM) is killed
    // with everything it started. Its end is reported like any other end of the program.
    const pid_t pid = RunningProcessId();
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    process_->waitForFinished(kReapMilliseconds);
}

bool OvpnClient::UpdateTap() {
    return setup_.tap && setup_.tap->UpdateTap();
}

}  // namespace nuv
