#pragma once

// The real nuvclient-tunneld of this build, serving a socket of its own, with a configuration
// folder, a runtime folder and the stand-ins of OpenVPN, pppd and xl2tpd (tests/standins) in a
// root-owned folder made for the test, and a closed folder for the IKE daemon's socket. Peers
// connect as any uid and groups: the test process (root) takes the peer's identity only for the
// connect, which is when the kernel records it.
//
//     TunneldWorld world;                      // skips the test when not root
//     ASSERT_TRUE(world.Start());
//     ServicePeer first = world.Connect(TunneldWorld::kMemberA);
//     first.Send(RequestFrame(Status{}));
//     EXPECT_EQ(first.NextAnswer().code, AnswerCode::Ok);
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <cstring>
#include <optional>
#include <vector>

#include "support/TestSupport.h"
#include "tunnelproto/TunnelCodec.h"
#include "tunnelproto/TunnelFrameReader.h"

namespace nuv::test {

using namespace tunnelproto;

// Who connects: a uid with its primary and supplementary groups (no passwd entry needed).
struct PeerAccount {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// A blocking client of the service, reading whole frames with a bound on every wait.
class ServicePeer {
public:
    explicit ServicePeer(int fd = -1) : fd_(fd) {}
    ServicePeer(ServicePeer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ServicePeer& operator=(ServicePeer&& other) noexcept {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~ServicePeer() { Close(); }

    bool IsConnected() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // False when the service has closed the connection.
    bool Send(const QByteArray& bytes) {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.constData() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += n;
        }
        return true;
    }

    // The next event, or nothing at the end of the stream or after `waitMs`.
    std::optional<Event> Next(int waitMs = 10000) {
        const QDeadlineTimer deadline(waitMs);
        for (;;) {
            QByteArray body;
            const TunnelFrameReader::Next next = reader_.TakeFrame(body);
            if (next == TunnelFrameReader::Next::Frame) {
                const EventDecoding decoded = DecodeEvent(body);
                EXPECT_TRUE(decoded.event) << decoded.problem.toStdString();
                return decoded.event;
            }
            if (next == TunnelFrameReader::Next::BadLength) return std::nullopt;
            if (!ReadSome(deadline)) return std::nullopt;
        }
    }

    // The next answer; events before it are kept in `events`.
    Answer NextAnswer(int waitMs = 10000) {
        for (;;) {
            std::optional<Event> event = Next(waitMs);
            if (!event) return Answer{0xff, AnswerCode::Ok, QStringLiteral("<no answer>")};
            if (const auto* answer = std::get_if<Answer>(&*event)) return *answer;
            events.push_back(*event);
        }
    }

    // Events until `done` says so (included), the end of the stream, or `waitMs`.
    template <typename Done>
    bool WaitFor(Done done, int waitMs = 15000) {
        const QDeadlineTimer deadline(waitMs);
        for (const Event& e : events)
            if (done(e)) return true;
        while (!deadline.hasExpired()) {
            std::optional<Event> event = Next(int(deadline.remainingTime()));
            if (!event) return false;
            events.push_back(*event);
            if (done(*event)) return true;
        }
        return false;
    }

    // True when the service closed the connection (after any frames it still sent).
    bool ClosedByService(int waitMs = 5000) {
        const QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired()) {
            if (!ReadSome(deadline)) return eof_;
        }
        return false;
    }

    std::vector<Event> events;

private:
    bool ReadSome(const QDeadlineTimer& deadline) {
        if (fd_ < 0 || eof_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime()))) <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);  // a socket or a pipe
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        reader_.Append(QByteArray(buffer, n));
        return true;
    }

    int fd_;
    bool eof_ = false;
    TunnelFrameReader reader_;
};

class TunneldWorld {
public:
    static constexpr gid_t kGroup = 47110;
    static inline const PeerAccount kMemberA{47111, 47111, {kGroup}};
    static inline const PeerAccount kMemberB{47112, kGroup, {}};  // the group as primary
    static inline const PeerAccount kOutsider{47113, 47113, {47114}};
    static inline const PeerAccount kRoot{0, 0, {}};

    static bool CanRun(QString* why) {
        if (::geteuid() != 0) {
            *why = QStringLiteral("needs root: the service checks peers' uids and groups");
            return false;
        }
        return true;
    }

    TunneldWorld() {
        folder_ = QDir::tempPath() + QStringLiteral("/nuv-tunneld-XXXXXX");
        QByteArray raw = folder_.toLocal8Bit();
        if (::mkdtemp(raw.data())) folder_ = QString::fromLocal8Bit(raw);
        ::chmod(raw.constData(), 0755);
        QDir().mkpath(config());
        QDir().mkpath(Path("bin"));
        QDir().mkpath(Path("run"));
        QDir().mkpath(Path("vici"));  // where the IKE daemon's stand-in listens
        ::chmod(Path("vici").toLocal8Bit().constData(), 0755);
        WriteBytes(config() + "/client.ovpn", "client\ndev tun\nproto tcp-client\n");
        WriteBytes(config() + "/ca.crt", "ca\n");
        WriteBytes(config() + "/cl1.crt", "cert\n");
        WriteBytes(config() + "/cl1.key", "key\n");
        ::chmod((config() + "/cl1.key").toLocal8Bit().constData(), 0600);
        WriteDeploy("[Deploy]\nOpenVpnPort=1194\n");
        const QString standins = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/");
        QFile::copy(standins + "fake_openvpn.py", openvpn());
        QFile::copy(standins + "fake_pppd.py", pppd());
        QFile::copy(standins + "fake_xl2tpd.py", xl2tpd());
        // pppd's stand-in never runs its pty command.
        WriteBytes(pptp(), "#!/bin/sh\nexit 1\n");
        for (const QString& program : {openvpn(), pppd(), pptp(), xl2tpd()})
            ::chmod(program.toLocal8Bit().constData(), 0755);
        WriteBytes(Path("credentials"), (user + "\n" + password + "\n").toUtf8());
    }

    ~TunneldWorld() {
        Stop();
        QDir(folder_).removeRecursively();
    }

    QString Path(const QString& name) const { return folder_ + u'/' + name; }
    QString config() const { return Path("config"); }
    QString openvpn() const { return Path("bin/openvpn"); }
    QString pppd() const { return Path("bin/pppd"); }
    QString pptp() const { return Path("bin/pptp"); }
    QString xl2tpd() const { return Path("bin/xl2tpd"); }
    QString viciSocket() const { return Path("vici/charon.vici"); }
    QString serviceLog() const { return Path("service-stderr"); }
    QString socket() const { return Path("tunneld.sock"); }
    QString argumentRecord() const { return Path("openvpn-arguments"); }

    void WriteDeploy(const QByteArray& text) { WriteBytes(config() + "/deploy.ini", text); }

    // Starts the service; `prefix` runs it through another program (ip netns exec ...).
    bool Start(const QStringList& prefix = {}) {
        QStringList arguments = prefix;
        arguments << QStringLiteral(NUV_TUNNELD_BINARY) << "--listen" << socket() << "--group-id"
                  << QString::number(kGroup) << "--config-folder" << config() << "--runtime-folder"
                  << Path("run") << ProgramOptions();
        service_.setProgram(arguments.takeFirst());
        service_.setArguments(arguments);
        service_.setProcessEnvironment(StandInEnvironment());
        service_.setProcessChannelMode(captureLog ? QProcess::ForwardedOutputChannel
                                                  : QProcess::ForwardedChannels);
        if (captureLog) service_.setStandardErrorFile(serviceLog());
        service_.start();
        if (!service_.waitForStarted(5000)) return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (QFileInfo(socket()).exists()) return true;
            QThread::msleep(20);
        }
        return false;
    }

    // The service as a client running as root starts it: its own child, serving one end of a
    // socket pair, the other end of which is returned.
    ServicePeer StartForOneConnection(const QStringList& prefix = {}) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return ServicePeer();
        const int serviceEnd = pair[1];
        QStringList arguments = prefix;
        arguments << QStringLiteral(NUV_TUNNELD_BINARY) << "--connection-fd"
                  << "3"
                  << "--group-id" << QString::number(kGroup) << "--config-folder" << config()
                  << "--runtime-folder" << Path("run") << ProgramOptions();
        service_.setProgram(arguments.takeFirst());
        service_.setArguments(arguments);
        service_.setProcessEnvironment(StandInEnvironment());
        service_.setProcessChannelMode(QProcess::ForwardedChannels);
        service_.setChildProcessModifier([serviceEnd] { ::dup2(serviceEnd, 3); });
        service_.start();
        ::close(serviceEnd);
        if (!service_.waitForStarted(5000)) {
            ::close(pair[0]);
            return ServicePeer();
        }
        return ServicePeer(pair[0]);
    }

    bool ServiceEndsWithin(int waitMs) { return service_.waitForFinished(waitMs); }

    // The service dies at once, as in a crash: nothing of its own cleanup runs.
    void KillService() {
        service_.kill();
        service_.waitForFinished(5000);
    }
    int ServiceExitCode() const { return service_.exitCode(); }

    void Stop() {
        if (service_.state() == QProcess::NotRunning) return;
        service_.terminate();
        if (!service_.waitForFinished(5000)) service_.kill();
        service_.waitForFinished(2000);
    }

    bool ServiceRunning() const { return service_.state() == QProcess::Running; }

    // A connection made as `account`. The kernel records the peer's effective uid and groups at
    // connect time, so the test process wears them only for that moment.
    ServicePeer Connect(const PeerAccount& account) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = socket().toLocal8Bit();
        std::memcpy(address.sun_path, path.constData(), path.size());
        {
            WearIdentity wear(account);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return ServicePeer();
            }
        }
        return ServicePeer(fd);
    }

    // Takes an account's effective identity until it goes out of scope (the saved uid stays
    // root, so the way back is open).
    class WearIdentity {
    public:
        explicit WearIdentity(const PeerAccount& account) {
            EXPECT_EQ(::setgroups(account.groups.size(), account.groups.data()), 0);
            EXPECT_EQ(::setegid(account.gid), 0);
            EXPECT_EQ(::seteuid(account.uid), 0);
        }
        ~WearIdentity() {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
            EXPECT_EQ(::setgroups(0, nullptr), 0);
        }
    };

    // Given to the service and so to the stand-ins it starts (their scripts and records).
    QMap<QString, QString> environment;
    // The service runs in the test's own namespace unless a test puts it into one it made:
    // it is told that this network is not its to guard. Empty: the service's own default.
    std::optional<QString> guardNetwork = QStringLiteral("no");
    // More of the service's options.
    QStringList extraOptions;
    // The service's stderr goes to serviceLog() instead of the test's own.
    bool captureLog = false;
    // Where the service would give the tunnel's resolvers: by default files of the world's, and
    // a system bus that is not there, so no test reaches the machine's own resolvers.
    QString resolverFile;  // empty: Path("resolv.conf")
    QString resolvconf;    // empty: Path("bin/resolvconf"), which is not there

    const QString user = QStringLiteral("kim");
    const QString password = QStringLiteral("pa ss\"\\w'");

private:
    // What the stand-in reads: where to record its arguments, and the login it expects.
    QProcessEnvironment StandInEnvironment() const {
        QProcessEnvironment standIn = QProcessEnvironment::systemEnvironment();
        standIn.insert("NUV_STANDIN_OVPN_RECORD", argumentRecord());
        standIn.insert("NUV_STANDIN_OVPN_CREDENTIALS", Path("credentials"));
        standIn.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + Path("no-system-bus"));
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            standIn.insert(it.key(), it.value());
        return standIn;
    }

    QStringList ProgramOptions() const {
        return QStringList{"--openvpn", openvpn(),  "--pppd", pppd(),          "--pptp",
                           pptp(),      "--xl2tpd", xl2tpd(), "--vici-socket", viciSocket()} +
               (guardNetwork ? QStringList{"--guard-network", *guardNetwork} : QStringList{}) +
               QStringList{
                   "--resolver-file", resolverFile.isEmpty() ? Path("resolv.conf") : resolverFile,
                   "--resolvconf", resolvconf.isEmpty() ? Path("bin/resolvconf") : resolvconf} +
               extraOptions;
    }

    QString folder_;
    QProcess service_;
};

// Processes of the program at `programPath`, also while an interpreter or a shim starts it:
// the path is a word of their command line, not as the value of the service's own option.
inline std::vector<pid_t> ProgramsRunningFrom(const QString& programPath) {
    std::vector<pid_t> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid) continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> words = cmdline.readAll().split('\0');
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (words[i] != programPath.toLocal8Bit()) continue;
            // The service's own command line names every program after its option.
            if (i == 0 || !words[i - 1].startsWith("--")) pids.push_back(pid);
            break;
        }
    }
    return pids;
}

// Whether the program is gone, or running, within `waitMs`: it starts through an interpreter
// (and a shim), so its command line takes a moment to name it.
inline bool NoneRunningWithin(const QString& program, int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    do {
        if (ProgramsRunningFrom(program).empty()) return true;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return ProgramsRunningFrom(program).empty();
}

inline bool OneRunningWithin(const QString& program, int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        if (!ProgramsRunningFrom(program).empty()) return true;
        QThread::msleep(20);
    }
    return false;
}

inline bool IsAnswer(const Event& e) {
    return std::holds_alternative<Answer>(e);
}

}  // namespace nuv::test
