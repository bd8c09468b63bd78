#pragma once

// Two network namespaces made for one test, joined by two veth pairs: "pc" (the subscriber's
// machine, where the guard's table is loaded) and "net" (everything else: the tunnel server,
// the web and report hosts, a resolver, a site, the local network's printer, and the far end
// of a stand-in tunnel device). Nothing here touches the namespace the test runs in: every
// command runs through `ip netns exec` or `ip -n`.
//
//     pc: v0 198.51.100.2/24, 192.168.77.2/24, 2001:db8::2/64, fd00:77::2/64 ── v1 in net
//         tunv 100.64.0.2/24 ──────────────────────────────────────────────── tunpeer in net
#include <unistd.h>

#include <QProcess>
#include <QStringList>

#include "support/TestSupport.h"

namespace nuv::test {

class GuardNetwork {
public:
    static constexpr const char* kServer = "203.0.113.10";
    static constexpr const char* kWeb = "203.0.113.20";
    static constexpr const char* kReport = "203.0.113.30";
    static constexpr const char* kResolver = "203.0.113.53";
    static constexpr const char* kResolver6 = "2001:db8:53::53";
    static constexpr const char* kSite = "203.0.113.99";
    static constexpr const char* kSite6 = "2001:db8:99::99";
    static constexpr const char* kPrinter = "192.168.77.1";
    static constexpr const char* kPrinter6 = "fd00:77::1";
    static constexpr const char* kTunnelPeer = "100.64.0.1";
    static constexpr uid_t kSubscriberUid = 47121;

    static bool CanRun(QString* why) {
        if (::geteuid() != 0) {
            *why = QStringLiteral("needs root to make network namespaces");
            return false;
        }
        QProcess nft;
        nft.start(QStringLiteral("nft"), {QStringLiteral("--version")});
        if (!nft.waitForFinished(10000) || nft.exitCode() != 0) {
            *why = QStringLiteral("needs nft");
            return false;
        }
        return true;
    }

    GuardNetwork() {
        const QString tag = QString::number(::getpid());
        pc_ = QStringLiteral("nuvguard-pc-") + tag;
        net_ = QStringLiteral("nuvguard-net-") + tag;
        ok_ = Ip({"netns", "add", pc_}) && Ip({"netns", "add", net_}) &&
              Ip({"-n", pc_, "link", "add", "v0", "type", "veth", "peer", "name", "v1", "netns",
                  net_}) &&
              Ip({"-n", pc_, "link", "add", "tunv", "type", "veth", "peer", "name", "tunpeer",
                  "netns", net_});
        const QList<QStringList> setup{
            {"-n", pc_, "link", "set", "lo", "up"},
            {"-n", pc_, "link", "set", "v0", "up"},
            {"-n", pc_, "link", "set", "tunv", "up"},
            {"-n", pc_, "addr", "add", "198.51.100.2/24", "dev", "v0"},
            {"-n", pc_, "addr", "add", "192.168.77.2/24", "dev", "v0"},
            {"-n", pc_, "addr", "add", "2001:db8::2/64", "dev", "v0", "nodad"},
            {"-n", pc_, "addr", "add", "fd00:77::2/64", "dev", "v0", "nodad"},
            {"-n", pc_, "addr", "add", "100.64.0.2/24", "dev", "tunv"},
            {"-n", pc_, "route", "add", "default", "via", "198.51.100.1"},
            {"-n", pc_, "-6", "route", "add", "default", "via", "2001:db8::1"},
            {"-n", net_, "link", "set", "lo", "up"},
            {"-n", net_, "link", "set", "v1", "up"},
            {"-n", net_, "link", "set", "tunpeer", "up"},
            {"-n", net_, "addr", "add", "198.51.100.1/24", "dev", "v1"},
            {"-n", net_, "addr", "add", "192.168.77.1/24", "dev", "v1"},
            {"-n", net_, "addr", "add", "2001:db8::1/64", "dev", "v1", "nodad"},
            {"-n", net_, "addr", "add", "fd00:77::1/64", "dev", "v1", "nodad"},
            {"-n", net_, "addr", "add", "100.64.0.1/24", "dev", "tunpeer"},
        };
        for (const QStringList& step : setup) ok_ = ok_ && Ip(step);
        for (const char* host : {kServer, kWeb, kReport, kResolver, kSite})
            ok_ = ok_ &&
                  Ip({"-n", net_, "addr", "add", QString::fromLatin1(host) + "/32", "dev", "lo"});
        for (const char* host : {kResolver6, kSite6})
            ok_ = ok_ && Ip({"-n", net_, "addr", "add", QString::fromLatin1(host) + "/128", "dev",
                             "lo", "nodad"});
        if (!ok_) return;
        // Everything in "net" answers: every probed TCP port accepts, every UDP port echoes.
        // "pc" has a listener of its own on the loopback.
        const QString udpHosts =
            QStringList{kServer, kReport, kResolver, kResolver6, kSite, kTunnelPeer}.join(',');
        ok_ = StartServer(net_, netServer_, "22,53,80,443,1194,8443,10010", "53,1194,18000",
                          udpHosts) &&
              StartServer(pc_, pcServer_, "7000", "", {});
    }

    ~GuardNetwork() {
        for (QProcess* server : {&netServer_, &pcServer_}) {
            server->kill();
            server->waitForFinished(3000);
        }
        Ip({"netns", "del", pc_});
        Ip({"netns", "del", net_});
    }

    bool IsReady() const { return ok_; }
    const QString& Pc() const { return pc_; }

    // `ip netns exec <pc>` and the rest: to run a program inside the subscriber's machine.
    QStringList InPc() const { return {"ip", "netns", "exec", pc_}; }

    // Whether a connection (tcp) or an echo (udp) gets through from pc, as root or another uid.
    bool Reaches(const char* transport, const QString& address, int port, uid_t uid = 0) const {
        QStringList arguments = InPc();
        if (uid != 0)
            arguments << "setpriv"
                      << "--reuid" << QString::number(uid) << "--regid" << QString::number(uid)
                      << "--clear-groups";
        arguments << "/usr/bin/python3" << Probe() << transport << address << QString::number(port);
        const QString program = arguments.takeFirst();
        return QProcess::execute(program, arguments) == 0;
    }

    // Runs nft inside pc with `arguments`; the exit code.
    int Nft(const QStringList& arguments, const QByteArray& input = {},
            QByteArray* output = nullptr) const {
        QProcess nft;
        QStringList words = InPc() << "nft" << arguments;
        nft.setProgram(words.takeFirst());
        nft.setArguments(words);
        nft.start();
        nft.write(input);
        nft.closeWriteChannel();
        nft.waitForFinished(10000);
        if (output) *output = nft.readAllStandardOutput();
        return nft.exitStatus() == QProcess::NormalExit ? nft.exitCode() : -1;
    }

    bool GuardTableLoaded() const { return Nft({"list", "table", "inet", "nuvclient_guard"}) == 0; }

    static QString Probe() { return QStringLiteral(NUV_SOURCE_DIR "/tests/standins/net_probe.py"); }

private:
    static bool Ip(const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("ip"), arguments) == 0;
    }

    static bool StartServer(const QString& ns, QProcess& server, const char* tcp, const char* udp,
                            const QString& udpHosts) {
        server.setProgram(QStringLiteral("ip"));
        server.setArguments(
            {"netns", "exec", ns, "/usr/bin/python3", Probe(), "serve", tcp, udp, udpHosts});
        server.start();
        return server.waitForReadyRead(10000) && server.readLine().trimmed() == "ready";
    }

    QString pc_;
    QString net_;
    bool ok_ = false;
    QProcess netServer_;
    QProcess pcServer_;
};

}  // namespace nuv::test
