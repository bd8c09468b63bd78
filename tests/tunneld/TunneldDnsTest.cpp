// The PC's name lookups while the tunnel is up, through the real service with OpenVPN's
// stand-in pushing resolvers: systemd-resolved (a stand-in on a bus of the test's), resolvconf
// (a stand-in program) and the resolver file (moved aside, or rewritten in place where it is
// mounted from elsewhere), each put back after the tunnel's end and after a crash of the
// service. The service runs in a network namespace made by the test and is never given the
// machine's own bus, resolvconf or resolver file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>

#include "tunneld/TunneldWorld.h"

using namespace nuv::test;

namespace {

// What the stand-in's server pushes: two resolvers among words that must not reach anything.
const QString kPushed = QStringLiteral(
    "dhcp-option DNS 10.8.0.1\n"
    "dhcp-option DOMAIN corp.example\n"
    "dhcp-option DNS 10.8.0.2;reboot\n"
    "dhcp-option DNS 127.0.0.1\n"
    "route 10.99.0.0 255.255.255.0\n"
    "dhcp-option DNS 2001:DB8::53");
const QByteArray kNameserverLines = "nameserver 10.8.0.1\nnameserver 2001:db8::53\n";
const QByteArray kMachineFile = "# the machine's own\nnameserver 192.0.2.53\nsearch lan\n";

template <typename Done>
bool WaitUntil(Done done, int waitMs = 10000) {
    const QDeadlineTimer deadline(waitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

bool IsCompleted(const Event& e) {
    const auto* ovpn = std::get_if<OvpnEvent>(&e);
    return ovpn && ovpn->code == 5;
}

bool IsEnd(const Event& e) {
    return std::holds_alternative<TunnelEnded>(e);
}

bool RunCommand(const QStringList& command, QByteArray* output = nullptr) {
    QProcess process;
    process.start(command.first(), command.mid(1));
    const bool ok = process.waitForFinished(20000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output) *output = process.readAllStandardOutput();
    return ok;
}

// A network namespace of the test's, with an optional device "tun0" (a tun device that no
// program holds, so that the service finds its interface number) and an optional resolver file that
// `ip netns exec` mounts over /etc/resolv.conf inside it.
class TestNamespace {
public:
    TestNamespace(bool tunnelDevice, const QByteArray& resolverFile = {}) {
        static std::atomic<int> serial{0};
        name_ = QStringLiteral("nuvdns-%1-%2").arg(::getpid()).arg(serial++);
        ok_ = RunCommand({"ip", "netns", "add", name_}) &&
              RunCommand({"ip", "-n", name_, "link", "set", "lo", "up"});
        if (tunnelDevice)
            ok_ = ok_ &&
                  RunCommand({"ip", "-n", name_, "tuntap", "add", "dev", "tun0", "mode", "tun"}) &&
                  RunCommand({"ip", "-n", name_, "link", "set", "tun0", "up"});
        if (!resolverFile.isNull()) {
            QDir().mkpath(EtcFolder());
            WriteBytes(MountedResolverFile(), resolverFile);
        }
    }
    ~TestNamespace() {
        RunCommand({"ip", "netns", "del", name_});
        QDir(EtcFolder()).removeRecursively();
        QDir().rmdir(QStringLiteral("/etc/netns"));  // only when no other namespace uses it
    }

    bool IsReady() const { return ok_; }
    QStringList Exec() const { return {"ip", "netns", "exec", name_}; }
    // The file that is /etc/resolv.conf inside, seen from outside.
    QString MountedResolverFile() const { return EtcFolder() + QStringLiteral("/resolv.conf"); }
    int InterfaceIndex(const QString& device) const {
        QByteArray output;
        RunCommand({"ip", "-n", name_, "-o", "link", "show", device}, &output);
        return output.left(output.indexOf(':')).toInt();
    }

private:
    QString EtcFolder() const { return QStringLiteral("/etc/netns/") + name_; }

    QString name_;
    bool ok_ = false;
};

class TunneldDns : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!TunneldWorld::CanRun(&why)) GTEST_SKIP() << why.toStdString();
        world.guardNetwork = QStringLiteral("yes");  // inside the test's namespace
        world.environment.insert("NUV_STANDIN_OVPN_PUSH", kPushed);
    }

    ServicePeer BringUp() {
        ServicePeer owner = world.Connect(TunneldWorld::kMemberA);
        EXPECT_TRUE(
            owner.Send(RequestFrame(OpenVpnUp{"192.0.2.1", "", world.user, world.password})));
        const Answer answer = owner.NextAnswer();
        EXPECT_EQ(answer.code, AnswerCode::Ok) << answer.text.toStdString();
        EXPECT_TRUE(owner.WaitFor(IsCompleted));
        return owner;
    }

    void TakeDown(ServicePeer& owner) {
        owner.events.clear();
        ASSERT_TRUE(owner.Send(RequestFrame(Down{})));
        EXPECT_EQ(owner.NextAnswer().code, AnswerCode::Ok);
        EXPECT_TRUE(owner.WaitFor(IsEnd));
    }

    // A resolvconf that writes down how it was called and what it read.
    QString ResolvconfRecord() const { return world.Path("resolvconf-calls"); }
    void InstallResolvconf() {
        const QString program = world.Path("bin/resolvconf");
        WriteBytes(program, QStringLiteral("#!/bin/sh\n{ echo \"$*\"; cat; echo .; } >>'%1'\n")
                                .arg(ResolvconfRecord())
                                .toUtf8());
        ::chmod(program.toLocal8Bit().constData(), 0755);
    }

    TunneldWorld world;
};

TEST_F(TunneldDns, TheResolverFileIsMovedAsideAndComesBackAfterTheEndAndAfterACrash) {
    TestNamespace ns(false);
    ASSERT_TRUE(ns.IsReady());
    const QString file = world.Path("resolv.conf");
    WriteBytes(file, kMachineFile);
    ::chmod(file.toLocal8Bit().constData(), 0640);
    struct stat before {};
    ::stat(file.toLocal8Bit().constData(), &before);
    auto isMachines = [&] {
        struct stat now {};
        return ReadBytes(file) == kMachineFile &&
               ::lstat(file.toLocal8Bit().constData(), &now) == 0 && now.st_ino == before.st_ino &&
               now.st_mode == before.st_mode && !QFileInfo::exists(file + ".nuvclient-saved");
    };
    auto isTunnels = [&] { return ReadBytes(file).endsWith("\n" + kNameserverLines); };
    ASSERT_TRUE(world.Start(ns.Exec()));

    ServicePeer owner = BringUp();
    ASSERT_TRUE(WaitUntil(isTunnels)) << ReadBytes(file).toStdString();
    // Only nameserver lines of the good values; a comment line says whose file it is.
    EXPECT_EQ(ReadBytes(file).count('\n'), 3);
    TakeDown(owner);
    EXPECT_TRUE(isMachines());

    // The owner's going takes the tunnel and its resolvers down alike.
    owner = BringUp();
    ASSERT_TRUE(WaitUntil(isTunnels));
    owner.Close();
    EXPECT_TRUE(WaitUntil(isMachines));

    owner = BringUp();
    ASSERT_TRUE(WaitUntil(isTunnels));
    world.KillService();
    EXPECT_TRUE(isTunnels()) << "a killed service could not clean up";
    ASSERT_TRUE(world.Start(ns.Exec()));
    EXPECT_TRUE(WaitUntil(isMachines)) << "the next service to start puts the file back";
}

TEST_F(TunneldDns, AResolverFileMountedFromElsewhereIsRewrittenInPlaceAndItsBytesComeBack) {
    TestNamespace ns(false, kMachineFile);
    ASSERT_TRUE(ns.IsReady());
    // Before the service gets the real path: inside, /etc/resolv.conf must be the test's file.
    QByteArray inside;
    ASSERT_TRUE(RunCommand(ns.Exec() << "cat"
                                     << "/etc/resolv.conf",
                           &inside));
    ASSERT_EQ(inside, kMachineFile) << "ip netns exec did not mount the test's resolver file";
    world.resolverFile = QStringLiteral("/etc/resolv.conf");
    const QString file = ns.MountedResolverFile();
    const QString kept = world.Path("run/private/dns-resolver-file");
    auto isMachines = [&] { return ReadBytes(file) == kMachineFile && !QFileInfo::exists(kept); };
    auto isTunnels = [&] { return ReadBytes(file).endsWith("\n" + kNameserverLines); };
    ASSERT_TRUE(world.Start(ns.Exec()));

    ServicePeer owner = BringUp();
    ASSERT_TRUE(WaitUntil(isTunnels)) << ReadBytes(file).toStdString();
    EXPECT_EQ(ReadBytes(kept), kMachineFile);
    TakeDown(owner);
    EXPECT_TRUE(isMachines());

    owner = BringUp();
    ASSERT_TRUE(WaitUntil(isTunnels));
    world.KillService();
    ASSERT_TRUE(isTunnels());
    ASSERT_TRUE(world.Start(ns.Exec()));
    EXPECT_TRUE(WaitUntil(isMachines));
}

TEST_F(TunneldDns, ResolvconfGetsARecordOfTheTunnelsDeviceAndLosesItAfterTheEndAndACrash) {
    TestNamespace ns(false);
    ASSERT_TRUE(ns.IsReady());
    InstallResolvconf();
    const QByteArray added = "-a tun0.openvpn\n" + kNameserverLines + ".\n";
    const QByteArray deleted = "-d tun0.openvpn\n.\n";
    ASSERT_TRUE(world.Start(ns.Exec()));

    ServicePeer owner = BringUp();
    ASSERT_TRUE(WaitUntil([&] { return ReadBytes(ResolvconfRecord()) == added; }))
        << ReadBytes(ResolvconfRecord()).toStdString();
    TakeDown(owner);
    EXPECT_EQ(ReadBytes(ResolvconfRecord()), added + deleted);

    owner = BringUp();
    ASSERT_TRUE(WaitUntil([&] { return ReadBytes(ResolvconfRecord()).endsWith(added); }));
    world.KillService();
    ASSERT_TRUE(world.Start(ns.Exec()));
    EXPECT_TRUE(WaitUntil([&] { return ReadBytes(ResolvconfRecord()).endsWith(added + deleted); }))
        << ReadBytes(ResolvconfRecord()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(world.Path("resolv.conf"))) << "resolvconf writes the file";
}

// A system bus of the test's (its socket in the world's folder) with resolved's stand-in on
// it, started through `prefix` (inside a namespace, or not).
class ResolvedStandIn {
public:
    ResolvedStandIn(const TunneldWorld& world, const QStringList& prefix)
        : record_(world.Path("resolved-calls")) {
        const QString socket = world.Path("system-bus");
        address_ = "unix:path=" + socket;
        WriteBytes(
            world.Path("bus.conf"),
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>system</type><listen>unix:path=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                           "<allow receive_sender=\"*\"/></policy></busconfig>\n")
                .arg(socket)
                .toUtf8());
        bus_.start("dbus-daemon",
                   {"--nofork", "--nopidfile", "--config-file=" + world.Path("bus.conf")});
        if (!bus_.waitForStarted(5000) || !WaitUntil([&] { return QFileInfo::exists(socket); }))
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
        resolved_.setProcessEnvironment(environment);
        QStringList command = prefix;
        command << "/usr/bin/python3" << NUV_SOURCE_DIR "/tests/standins/fake_resolved.py"
                << record_;
        resolved_.start(command.first(), command.mid(1));
        ready_ = resolved_.waitForReadyRead(10000) && resolved_.readLine().trimmed() == "ready";
    }
    ~ResolvedStandIn() {
        for (QProcess* process : {&resolved_, &bus_}) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }

    bool IsReady() const { return ready_; }
    const QString& BusAddress() const { return address_; }
    QByteArray Calls() const { return ReadBytes(record_); }

private:
    QString record_;
    QString address_;
    QProcess bus_;
    QProcess resolved_;
    bool ready_ = false;
};

TEST_F(TunneldDns, SystemdResolvedSendsAllLookupsToTheTunnelsLinkUntilItEnds) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    TestNamespace ns(true);
    ASSERT_TRUE(ns.IsReady());
    ResolvedStandIn resolved(world, ns.Exec());
    ASSERT_TRUE(resolved.IsReady());
    world.environment.insert("DBUS_SYSTEM_BUS_ADDRESS", resolved.BusAddress());
    ASSERT_TRUE(world.Start(ns.Exec()));

    const QString index = QString::number(ns.InterfaceIndex("tun0"));
    ASSERT_NE(index, "0");
    const QByteArray configured =
        QStringLiteral(
            "SetLinkDNS %1 2:0a080001 10:20010db8000000000000000000000053\n"
            "SetLinkDomains %1 .:routing\n"
            "SetLinkDefaultRoute %1 true\n")
            .arg(index)
            .toUtf8();
    ServicePeer owner = BringUp();
    ASSERT_TRUE(WaitUntil([&] { return resolved.Calls() == configured; }))
        << resolved.Calls().toStdString();
    TakeDown(owner);
    EXPECT_EQ(resolved.Calls(), configured + "RevertLink " + index.toUtf8() + "\n");
    EXPECT_FALSE(QFileInfo::exists(world.Path("resolv.conf")));
    world.Stop();  // before the bus goes
}

// Interface numbers belong to a network namespace: a resolved of another one would put the
// tunnel's resolvers on some other link of its own.
TEST_F(TunneldDns, ASystemdResolvedOfAnotherNetworkNamespaceIsNotAsked) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    TestNamespace ns(true);
    ASSERT_TRUE(ns.IsReady());
    ResolvedStandIn resolved(world, {});  // in the test's own namespace
    ASSERT_TRUE(resolved.IsReady());
    world.environment.insert("DBUS_SYSTEM_BUS_ADDRESS", resolved.BusAddress());
    const QString file = world.Path("resolv.conf");
    WriteBytes(file, kMachineFile);
    ASSERT_TRUE(world.Start(ns.Exec()));
    ServicePeer owner = BringUp();
    ASSERT_TRUE(WaitUntil([&] { return ReadBytes(file).endsWith("\n" + kNameserverLines); }))
        << "the next road takes the resolvers";
    TakeDown(owner);
    EXPECT_EQ(ReadBytes(file), kMachineFile);
    EXPECT_EQ(resolved.Calls(), "");
    world.Stop();
}

TEST_F(TunneldDns, NoResolversPushedLeavesTheLookupsAlone) {
    TestNamespace ns(false);
    ASSERT_TRUE(ns.IsReady());
    world.environment.insert("NUV_STANDIN_OVPN_PUSH",
                             "dhcp-option DOMAIN corp.example\ndhcp-option DNS 10.8.0.1 x");
    InstallResolvconf();
    const QString file = world.Path("resolv.conf");
    WriteBytes(file, kMachineFile);
    world.captureLog = true;
    ASSERT_TRUE(world.Start(ns.Exec()));
    ServicePeer owner = BringUp();
    ASSERT_TRUE(WaitUntil([&] { return ReadBytes(world.serviceLog()).contains("10.8.0.1 x"); }))
        << "the bad option is named in the log";
    TakeDown(owner);
    EXPECT_EQ(ReadBytes(file), kMachineFile);
    EXPECT_FALSE(QFileInfo::exists(file + ".nuvclient-saved"));
    EXPECT_FALSE(QFileInfo::exists(ResolvconfRecord()));
}

TEST_F(TunneldDns, AServiceNotToldTheNetworkIsItsOwnLeavesTheLookupsAlone) {
    world.guardNetwork = QStringLiteral("no");
    InstallResolvconf();
    const QString file = world.Path("resolv.conf");
    WriteBytes(file, kMachineFile);
    world.captureLog = true;
    ASSERT_TRUE(world.Start());
    ServicePeer owner = BringUp();
    ASSERT_TRUE(WaitUntil([&] { return ReadBytes(world.serviceLog()).contains("left alone"); }));
    TakeDown(owner);
    EXPECT_EQ(ReadBytes(file), kMachineFile);
    EXPECT_FALSE(QFileInfo::exists(ResolvconfRecord()));
}

}  // namespace
