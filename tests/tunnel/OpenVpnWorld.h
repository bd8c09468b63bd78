#pragma once

// A small world for the real OpenVPN: two network namespaces joined by a veth pair, a tunnel
// server (OpenVPN over TCP with a certificate authority made for the test and a user and
// password check) in one, and an install folder whose nuv_openvpn is the real program for the
// client, which runs in the other. Needs root. Everything it makes goes away with it, also
// when a test fails half-way: the namespaces (and with them the veth pair and every tunnel
// device) and the server.
//
//     QString why;
//     if (!OpenVpnWorld::CanRun(&why)) GTEST_SKIP() << why;
//     OpenVpnWorld world;
//     ASSERT_TRUE(world.StartServer());
//     OpenVpnWorld::InClient inside(world);  // programs started now run in the client's world
//     client.Connect(&events, world.user, world.password, world.serverAddress);
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>

#include "support/TestSupport.h"
#include "tunnel/TunnelServiceChannel.h"

namespace nuv::test {

class OpenVpnWorld {
public:
    static constexpr int kServerPort = 1194;
    static constexpr int kClosedPort = 1195;
    const QString serverAddress = QStringLiteral("192.168.77.1");
    const QString user = QStringLiteral("kim");
    const QString password = QStringLiteral("pa ss\"\\w'");  // quoting that must survive

    static bool CanRun(QString* why) {
        if (::geteuid() != 0) {
            *why = QStringLiteral("needs root for network namespaces and tunnel devices");
            return false;
        }
        for (const char* tool : {"openvpn", "ip", "openssl", "python3"}) {
            if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
                    .isEmpty()) {
                *why = QStringLiteral("%1 is not installed").arg(tool);
                return false;
            }
        }
        if (!QFile::exists("/dev/net/tun")) {
            *why = QStringLiteral("no /dev/net/tun");
            return false;
        }
        return true;
    }

    OpenVpnWorld() {
        static std::atomic<int> serial{0};
        const QString tag = QStringLiteral("%1-%2").arg(::getpid()).arg(serial++);
        server_ = "nuvtest-s-" + tag;
        client_ = "nuvtest-c-" + tag;
        ok_ = MakeCertificates() && MakeNamespaces() && MakeInstallFolder();
    }

    ~OpenVpnWorld() {
        StopProcess(sessionListener_);
        StopProcess(server);
        // Deleting a namespace also removes its veth end and its tunnel devices.
        Run("ip", {"netns", "del", server_}, /*quiet=*/true);
        Run("ip", {"netns", "del", client_}, /*quiet=*/true);
    }

    bool ok() const { return ok_; }
    QString installFolder() const { return install.path(); }

    // The tunnel service as a client running as root starts it where no system service
    // answers: this build's program on one connection, with the install folder as its
    // configuration (OpenVPN's files and deploy.ini's OpenVpnPort) and nuv_openvpn as its
    // OpenVPN. Started by the first request, so inside the client's world when made there.
    TunnelServiceSettings ChildService(MessagePump* pump, int port = kServerPort) {
        WriteBytes(install.file("deploy.ini"),
                   QStringLiteral("[Deploy]\nOpenVpnPort=%1\n").arg(port).toLatin1());
        QDir().mkpath(install.file("run"));
        TunnelServiceSettings s;
        s.socketPath = install.file("no-system-service.sock");
        s.pump = pump;
        s.child = ChildServiceCommand{
            QStringLiteral(NUV_TUNNELD_BINARY),
            {"--connection-fd", "3", "--config-folder", install.path(), "--runtime-folder",
             install.file("run"), "--openvpn", install.file("nuv_openvpn")}};
        return s;
    }

    // Starts the tunnel server and waits until it accepts connections.
    bool StartServer() {
        if (!ok_) return false;
        server.setProgram("ip");
        server.setArguments(
            {"netns", "exec", server_, "openvpn", "--config", keys.file("server.conf")});
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start();
        server.waitForStarted(30000);
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && server.state() == QProcess::Running) {
            serverLog += server.readAll();
            if (serverLog.contains("Initialization Sequence Completed")) return true;
            server.waitForReadyRead(200);
        }
        serverLog += server.readAll();
        ADD_FAILURE() << "the tunnel server did not start:\n" << serverLog.toStdString();
        return false;
    }

    // Ends the server at once, as a crashed or unplugged server would.
    void KillServer() {
        server.kill();
        server.waitForFinished(30000);
    }

    // A server for the session port that accepts connections and never answers.
    bool StartSessionListener(int port) {
        sessionListener_.setProgram("ip");
        sessionListener_.setArguments(
            {"netns", "exec", server_, "python3", "-c",
             QStringLiteral(
                 "import socket,sys,time\n"
                 "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                 "s.bind(('%1',%2)); s.listen(8); print('ready',flush=True)\n"
                 "held=[]\n"
                 "while True: held.append(s.accept())\n")
                 .arg(serverAddress)
                 .arg(port)});
        sessionListener_.start();
        return sessionListener_.waitForReadyRead(30000);
    }

    // Does the client's world have a network device of this name?
    bool ClientHasDevice(const QString& name) {
        return Run("ip", {"-n", client_, "link", "show", name}, /*quiet=*/true);
    }

    // While it lives, this thread (and every program it starts) is in the client's world.
    class InClient {
    public:
        explicit InClient(const OpenVpnWorld& world)
            : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
            const QByteArray path = "/var/run/netns/" + world.client_.toUtf8();
            const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            entered_ = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
            if (target >= 0) ::close(target);
            EXPECT_TRUE(entered_) << "cannot enter " << path.constData();
        }
        ~InClient() {
            if (entered_) {
                EXPECT_EQ(::setns(home_, CLONE_NEWNET), 0);
            }
            if (home_ >= 0) ::close(home_);
        }
        InClient(const InClient&) = delete;
        InClient& operator=(const InClient&) = delete;

    private:
        int home_;
        bool entered_ = false;
    };

    QProcess server;
    QString serverLog;
    TempFolder keys;
    TempFolder install;

private:
    static bool Run(const QString& program, const QStringList& arguments, bool quiet = false) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool done = process.waitForFinished(60000);
        const QByteArray output = process.readAll();
        const bool ok =
            done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok && !quiet) {
            ADD_FAILURE() << program.toStdString() << ' ' << arguments.join(' ').toStdString()
                          << ":\n"
                          << output.toStdString();
        }
        return ok;
    }

    static void StopProcess(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(30000);
    }

    static QString StandIn(const QString& name) {
        return QStringLiteral(NUV_SOURCE_DIR "/tests/standins/openvpn/") + name;
    }

    bool MakeCertificate(const QString& name, const QString& usage) {
        const QString ext = keys.file(name + ".ext");
        WriteBytes(ext,
                   "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyAgreement\n"
                   "extendedKeyUsage=" +
                       usage.toUtf8() + "\n");
        return Run("openssl", {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", keys.file(name + ".key"), "-out",
                               keys.file(name + ".csr"), "-subj", "/CN=" + name}) &&
               Run("openssl",
                   {"x509", "-req", "-in", keys.file(name + ".csr"), "-CA", keys.file("ca.crt"),
                    "-CAkey", keys.file("ca.key"), "-CAcreateserial", "-out",
                    keys.file(name + ".crt"), "-days", "2", "-extfile", ext});
    }

    bool MakeCertificates() {
        if (!Run("openssl",
                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", keys.file("ca.key"), "-out", keys.file("ca.crt"), "-days",
                  "2", "-subj", "/CN=TestCA"}))
            return false;
        if (!MakeCertificate("server", "serverAuth") || !MakeCertificate("cl1", "clientAuth"))
            return false;
        QByteArray config = ReadBytes(StandIn("server.conf"));
        config.replace("@DIR@", keys.path().toUtf8());
        config.replace("@PORT@", QByteArray::number(kServerPort));
        WriteBytes(keys.file("server.conf"), config);
        WriteBytes(keys.file("check_login"), ReadBytes(StandIn("check_login")));
        QFile::setPermissions(keys.file("check_login"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteBytes(keys.file("accounts"), user.toUtf8() + '\n' + password.toUtf8() + '\n');
        return true;
    }

    bool MakeNamespaces() {
        return Run("ip", {"netns", "add", server_}) && Run("ip", {"netns", "add", client_}) &&
               // Made inside the server's world, so no end of it ever shows in the host's.
               Run("ip", {"-n", server_, "link", "add", "v0", "type", "veth", "peer", "name", "v1",
                          "netns", client_}) &&
               Run("ip", {"-n", server_, "addr", "add", serverAddress + "/24", "dev", "v0"}) &&
               Run("ip", {"-n", server_, "link", "set", "v0", "up"}) &&
               Run("ip", {"-n", server_, "link", "set", "lo", "up"}) &&
               Run("ip", {"-n", client_, "addr", "add", "192.168.77.2/24", "dev", "v1"}) &&
               Run("ip", {"-n", client_, "link", "set", "v1", "up"}) &&
               Run("ip", {"-n", client_, "link", "set", "lo", "up"});
    }

    bool MakeInstallFolder() {
        const QString openvpn =
            QStandardPaths::findExecutable("openvpn", {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
        const QString program = install.file("nuv_openvpn");
        if (!QFile::copy(openvpn, program)) return false;
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteBytes(install.file("client.ovpn"), ReadBytes(StandIn("client.ovpn")));
        for (const char* name : {"ca.crt", "cl1.crt", "cl1.key"})
            WriteBytes(install.file(name), ReadBytes(keys.file(name)));
        return true;
    }

    QString server_;
    QString client_;
    QProcess sessionListener_;
    bool ok_ = false;
};

}  // namespace nuv::test
