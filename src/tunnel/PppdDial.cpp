#include "tunnel/PppdDial.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "platform/TextCodec.h"
#include "tunnel/PppdOptions.h"
#include "tunnel/RasPhases.h"

namespace nuv {

namespace {

// What the call loads into strongSwan, under names of its own, so that nothing else the
// daemon holds is touched.
constexpr char kIpsecConnection[] = "nuvclient-l2tp";
constexpr char kIpsecKeyId[] = "nuvclient-l2tp-psk";
// The L2TP port on both sides: the servers' IPsec policy protects udp/1701 only.
constexpr char kL2tpSelector[] = "dynamic[udp/1701]";

// Writes a file that only its owner may read, replacing any earlier one.
bool WritePrivateFile(const QString& path, const QByteArray& data) {
    QFile::remove(path);
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    return ::close(fd) == 0 && ok;
}

// The folder must be ours and closed to others: it holds the password until pppd has read it.
bool MakePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return ::chmod(native.constData(), 0700) == 0;
}

void StopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

}  // namespace

void PppdDial::Feed(QByteArray& buffer, const QByteArray& bytes, bool flush,
                    const std::function<void(const QString&)>& take) {
    buffer += bytes;
    qsizetype end;
    while ((end = buffer.indexOf('\n')) >= 0) {
        QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        take(Utf8ToWide(line));
    }
    if (flush && !buffer.isEmpty()) {
        take(Utf8ToWide(buffer));
        buffer.clear();
    }
}

void PppdDial::End(int rasError) {
    if (ended_) return;
    ended_ = true;
    sink_.ended(rasError);
}

// ---- PPTP

PptpDial::PptpDial(const PppdPrograms& programs, RasEntry entry, RasDialParams params, Sink sink)
    : PppdDial(std::move(sink)),
      programs_(programs),
      entry_(std::move(entry)),
      params_(std::move(params)) {
    killTimer_.setSingleShot(true);
    connect(&killTimer_, &QTimer::timeout, this, [this] { pppd_.kill(); });
}

PptpDial::~PptpDial() {
    QObject::disconnect(&pppd_, nullptr, this, nullptr);
    StopProcess(pppd_);
}

int PptpDial::Start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return ras::kErrorFromDevice;
    // The whole password fits the pipe's buffer, so it is written before pppd runs; the
    // plugin reads it to the end of the pipe.
    QByteArray secret = params_.password.toUtf8();
    const bool written =
        ::write(fds[1], secret.constData(), size_t(secret.size())) == secret.size();
    secret.fill('\0');
    params_.password.fill(u'\0');
    ::close(fds[1]);
    const int readFd = fds[0];
    if (!written) {
        ::close(readFd);
        return ras::kErrorFromDevice;
    }
    pppd_.setProgram(programs_.pppd);
    pppd_.setArguments(PptpPppdArguments(entry_, params_.entryName, params_.userName,
                                         programs_.pptp, readFd, programs_.hostRouteByCaller));
    pppd_.setProcessChannelMode(QProcess::MergedChannels);
    // Only pppd inherits the read end: it is close-on-exec everywhere else.
    pppd_.setChildProcessModifier([readFd] { ::fcntl(readFd, F_SETFD, 0); });
    connect(&pppd_, &QProcess::readyReadStandardOutput, this,
            [this] { Feed(buffer_, pppd_.readAllStandardOutput(), false, sink_.line); });
    connect(&pppd_, &QProcess::finished, this, &PptpDial::OnFinished);
    pppd_.start(QIODevice::ReadOnly);
    const bool started = pppd_.waitForStarted(10000);
    ::close(readFd);
    return started ? ras::kSuccess : ras::kErrorFromDevice;
}

void PptpDial::OnFinished(int exitCode, QProcess::ExitStatus status) {
    killTimer_.stop();
    Feed(buffer_, pppd_.readAllStandardOutput(), true, sink_.line);
    if (hangingUp_) return End(ras::kSuccess);
    // A pppd killed by a signal counts like one that ended on SIGTERM.
    End(RasErrorForPppdExit(status == QProcess::NormalExit ? exitCode : 5));
}

void PptpDial::HangUp() {
    hangingUp_ = true;
    if (pppd_.state() == QProcess::NotRunning) return End(ras::kSuccess);
    pppd_.terminate();
    killTimer_.start(programs_.hangUpKillMs);
}

// ---- L2TP

L2tpDial::L2tpDial(const PppdPrograms& programs, RasEntry entry, RasDialParams params,
                   QString preSharedKey, Sink sink)
    : PppdDial(std::move(sink)),
      programs_(programs),
      entry_(std::move(entry)),
      params_(std::move(params)),
      preSharedKey_(std::move(preSharedKey)) {
    tick_.setInterval(200);
    connect(&tick_, &QTimer::timeout, this, &L2tpDial::Tick);
    killTimer_.setSingleShot(true);
    connect(&killTimer_, &QTimer::timeout, this, [this] { xl2tpd_.kill(); });
}

L2tpDial::~L2tpDial() {
    QObject::disconnect(&xl2tpd_, nullptr, this, nullptr);
    StopProcess(xl2tpd_);
    QFile::remove(File("options"));
    EndIpsec(false);  // the program ends, or the layer drops the dial, with the call up
    preSharedKey_.fill(u'\0');
}

QString L2tpDial::File(const char* name) const {
    return programs_.runtimeFolder + u'/' + QLatin1String(name);
}

int L2tpDial::Start() {
    const QString& server = entry_.localPhoneNumber;
    // A deployment with a key never calls unprotected: without a daemon to take the key the
    // dial fails as an IPsec failure.
    usesIpsec_ = !preSharedKey_.isEmpty();
    if (!MakePrivateFolder(programs_.runtimeFolder)) return ras::kErrorFromDevice;
    QFile::remove(File("control"));
    QFile::remove(File("pppd.log"));
    QByteArray options = L2tpPppdOptionsFile(entry_, params_.entryName, params_.userName,
                                             params_.password, File("pppd.log"));
    params_.password.fill(u'\0');
    const bool written = WritePrivateFile(File("options"), options) &&
                         WritePrivateFile(File("xl2tpd.conf"),
                                          Xl2tpdConfig(params_.entryName, server, File("options")));
    options.fill('\0');
    if (!written) return ras::kErrorFromDevice;

    if (!usesIpsec_) {
        StartXl2tpd();
        return xl2tpd_.waitForStarted(10000) ? ras::kSuccess : ras::kErrorFromDevice;
    }
    StartIpsec();
    return ras::kSuccess;
}

void L2tpDial::StartIpsec() {
    const QByteArray server = entry_.localPhoneNumber.toUtf8();
    vici_ = std::make_unique<ViciClient>(programs_.viciSocket);
    QByteArray key = preSharedKey_.toUtf8();
    ViciMessage shared;
    shared.Value("id", kIpsecKeyId).Value("type", "IKE").Value("data", key);
    shared.List("owners", {server});
    key.fill('\0');
    preSharedKey_.fill(u'\0');
    preSharedKey_.clear();

    // IKEv1 main mode with the key, transport mode for L2TP's port only, as the servers expect.
    ViciMessage conn;
    conn.Section(kIpsecConnection)
        .Value("version", "1")
        .List("remote_addrs", {server})
        .Section("local")
        .Value("auth", "psk")
        .End()
        .Section("remote")
        .Value("auth", "psk")
        .End()
        .Section("children")
        .Section(kIpsecConnection)
        .Value("mode", "transport")
        .List("local_ts", {kL2tpSelector})
        .List("remote_ts", {kL2tpSelector})
        .End()
        .End()
        .End();

    ViciMessage initiate;
    initiate.Value("child", kIpsecConnection)
        .Value("ike", kIpsecConnection)
        .Value("timeout", QByteArray::number(programs_.ipsecTimeLimitMs));

    // The daemon's own time limit comes first; ours catches a daemon that keeps silent.
    const int initiateLimit = programs_.ipsecTimeLimitMs + programs_.ipsecCommandMs;
    const auto failed = [this](const QByteArray& command, const ViciAnswer& answer) {
        qWarning("L2TP: IPsec not established: %s", qPrintable(answer.Why(command)));
        Finish(ras::kErrorIpsecNegotiation);
    };
    auto afterInitiate = [this, failed](const ViciAnswer& answer) {
        if (hangingUp_ || ended_) return;
        if (!answer.Succeeded()) return failed("initiate", answer);
        qInfo("L2TP: IPsec security association with %s established",
              qPrintable(entry_.localPhoneNumber));
        StartXl2tpd();
    };
    auto afterConn =
        [this, failed, initiateLimit, afterInitiate,
         initiate = std::make_shared<ViciMessage>(std::move(initiate))](const ViciAnswer& answer) {
            if (hangingUp_ || ended_) return;
            if (!answer.Succeeded()) return failed("load-conn", answer);
            vici_->Call("initiate", *initiate, initiateLimit, afterInitiate);
        };
    vici_->Call("load-shared", shared, programs_.ipsecCommandMs,
                [this, failed, afterConn,
                 conn = std::make_shared<ViciMessage>(std::move(conn))](const ViciAnswer& answer) {
                    if (hangingUp_ || ended_) return;
                    if (!answer.Succeeded()) return failed("load-shared", answer);
                    vici_->Call("load-conn", *conn, programs_.ipsecCommandMs, afterConn);
                });
}

void L2tpDial::EndIpsec(bool report) {
    if (!usesIpsec_ || ipsecEnded_ || !vici_) return;
    ipsecEnded_ = true;
    vici_->Drop();  // an initiation still under way is of no interest any more
    // Blocking, but bounded: the dial object may be gone before an event loop could deliver
    // the answers, and the key must not stay behind in the daemon.
    const auto note = [report](const QByteArray& command, bool quiet) {
        return [report, command, quiet](const ViciAnswer& answer) {
            if (!report || answer.Succeeded()) return;
            if (answer.kind == ViciAnswer::Kind::UnknownCommand && command == "unload-shared") {
                qWarning(
                    "L2TP: this strongSwan (before 5.9.6) cannot unload a pre-shared key; "
                    "it keeps the call's key until the daemon restarts");
            } else if (!quiet) {
                qWarning("L2TP: %s", qPrintable(answer.Why(command)));
            }
        };
    };
    ViciMessage terminate;
    terminate.Value("ike", kIpsecConnection)
        .Value("timeout", QByteArray::number(programs_.ipsecCommandMs / 2));
    ViciMessage unloadConn;
    unloadConn.Value("name", kIpsecConnection);
    ViciMessage unloadShared;
    unloadShared.Value("id", kIpsecKeyId);
    // terminate finds nothing when the association never came up; that is no news.
    vici_->Call("terminate", terminate, programs_.ipsecCommandMs, note("terminate", true));
    vici_->Call("unload-conn", unloadConn, programs_.ipsecCommandMs, note("unload-conn", false));
    vici_->Call("unload-shared", unloadShared, programs_.ipsecCommandMs,
                note("unload-shared", false));
    vici_->WaitForIdle(programs_.ipsecCommandMs * 2);
    vici_->Drop();
}

void L2tpDial::StartXl2tpd() {
    xl2tpd_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&xl2tpd_, &QProcess::readyReadStandardOutput, this, [this] {
        Feed(xl2tpdBuffer_, xl2tpd_.readAllStandardOutput(), false,
             [this](const QString& line) { OnXl2tpdLine(line); });
    });
    connect(&xl2tpd_, &QProcess::finished, this, [this] {
        killTimer_.stop();
        tick_.stop();
        Tick();  // the last lines of pppd's log
        QFile::remove(File("options"));
        EndIpsec();
        End(hangingUp_ ? ras::kSuccess : pendingError_ ? pendingError_ : ras::kErrorFromDevice);
    });
    connect(&xl2tpd_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) Finish(ras::kErrorFromDevice);
    });
    xl2tpd_.start(programs_.xl2tpd,
                  {QStringLiteral("-D"), QStringLiteral("-c"), File("xl2tpd.conf"),
                   QStringLiteral("-C"), File("control"), QStringLiteral("-p"), File("xl2tpd.pid")},
                  QIODevice::ReadOnly);
    tick_.start();
}

void L2tpDial::OnXl2tpdLine(const QString& line) {
    const Xl2tpdLineFacts facts = ReadXl2tpdLine(line);
    if (facts.listening) {
        wantCall_ = true;
        Tick();
    } else if (facts.rasError != 0) {
        Finish(facts.rasError);
    }
}

bool L2tpDial::SendControl(const QByteArray& command) {
    // Non-blocking: without xl2tpd reading the pipe the open fails instead of hanging.
    const int fd =
        ::open(QFile::encodeName(File("control")).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, command.constData(), size_t(command.size())) == command.size();
    ::close(fd);
    return ok;
}

void L2tpDial::Tick() {
    if (wantCall_ && SendControl("c " + params_.entryName.toUtf8() + '\n')) wantCall_ = false;
    QFile log(File("pppd.log"));
    if (!log.open(QIODevice::ReadOnly)) return;
    // pppd writes its log only after it has read every option, the password included.
    if (!optionsRemoved_ && log.size() > 0) optionsRemoved_ = QFile::remove(File("options"));
    if (log.size() <= logOffset_) return;
    log.seek(logOffset_);
    const QByteArray bytes = log.readAll();
    logOffset_ += bytes.size();
    Feed(logBuffer_, bytes, false, sink_.line);
}

void L2tpDial::Finish(int rasError) {
    if (pendingError_ == 0) pendingError_ = rasError;
    if (vici_ && !ipsecEnded_) vici_->Drop();
    if (xl2tpd_.state() != QProcess::NotRunning) {
        xl2tpd_.terminate();  // it ends its pppd
        killTimer_.start(programs_.hangUpKillMs);
        return;
    }
    tick_.stop();
    QFile::remove(File("options"));
    EndIpsec();
    End(hangingUp_ ? ras::kSuccess : pendingError_);
}

void L2tpDial::HangUp() {
    hangingUp_ = true;
    SendControl("d " + params_.entryName.toUtf8() + '\n');
    Finish(ras::kSuccess);
}

}  // namespace nuv
