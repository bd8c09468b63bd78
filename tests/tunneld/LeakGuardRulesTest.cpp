// The guard's ruleset, loaded into a namespace made for the test and probed from inside it:
// what a table lets through is decided by the kernel, not by comparing text.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "GuardNetwork.h"
#include "tunneld/LeakGuardLoader.h"
#include "tunneld/LeakGuardRules.h"

namespace nuv::test {
namespace {

using tunneld::GuardEndpoint;
using tunneld::GuardTransport;
using tunneld::LeakGuardInput;
using Net = GuardNetwork;

// The tunnel server's address appears twice, with port 1194 as the tunnel and with port 10010 as a
// service host, so the rules must tell the two apart by port and not by address alone.
LeakGuardInput Deployment(bool tunnelUp, bool allowLan) {
    LeakGuardInput input;
    input.tunnelServer = {{Net::kServer, GuardTransport::Tcp, 1194},
                          {Net::kServer, GuardTransport::Udp, 1194}};
    // Probes with uid 0 count as the service itself; the tunnel server's port 1194 is open to that
    // uid and closed to the subscriber's.
    input.serviceUid = 0;
    input.serviceHosts = {{Net::kWeb, GuardTransport::Tcp, 443},
                          {Net::kReport, GuardTransport::Udp, 18000},
                          {Net::kServer, GuardTransport::Tcp, 10010}};
    input.resolvers = {Net::kResolver, Net::kResolver6};
    // A null name stands for "no tunnel": no device is then opened, and the resolvers stay
    // reachable.
    input.tunnelDevice = tunnelUp ? QStringLiteral("tunv") : QString();
    input.allowLan = allowLan;
    return input;
}

// Each test gets a namespace of its own, so no table survives from one test to the next.
class LeakGuardRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies
        // may use net_ without a null check.
        if (!GuardNetwork::CanRun(&why)) GTEST_SKIP() << why.toStdString();
        net_ = std::make_unique<GuardNetwork>();
        ASSERT_TRUE(net_->IsReady());
    }

    // The loader as the service runs it, with nft running inside the test's namespace.
    tunneld::LeakGuardLoader LoaderInPc() {
        const QString wrapper = folder_.filePath("nft");
        // The quoted "$@" hands every argument on unchanged, and exec puts the real command in the
        // shell's place, so its exit status and input are what the loader deals with.
        WriteBytes(wrapper, QStringLiteral("#!/bin/sh\nexec ip netns exec %1 nft \"$@\"\n")
                                .arg(net_->Pc())
                                .toUtf8());
        ::chmod(wrapper.toLocal8Bit().constData(), 0755);
        return tunneld::LeakGuardLoader(wrapper);
    }

    // A failed assertion here returns only from this helper. The calling test goes on and probes
    // whatever table was there before.
    void Load(const LeakGuardInput& input) {
        const tunneld::LeakGuardScript script = tunneld::BuildLeakGuardScript(input);
        QString why;
        ASSERT_TRUE(LoaderInPc().Load(script.text, &why)) << why.toStdString();
    }

    // Holds the wrapper script, so it must outlive each loader made from it; the fixture keeps it
    // until the test ends.
    QTemporaryDir folder_;
    std::unique_ptr<GuardNetwork> net_;
};

struct Probe {
    const char* what;
    const char* transport;
    const char* address;
    int port;
    uid_t uid;
    // Expected with: no tunnel, LAN blocked / no tunnel, LAN allowed / tunnel up, LAN blocked.
    bool down;
    bool downLan;
    bool up;
};

constexpr uid_t kUser = GuardNetwork::kSubscriberUid;

// Neighbouring rows differ in one field, so a wrong result points at one part of a rule: kServer
// on tcp 1194 passes for uid 0 and fails for kUser, while port 10010 passes for kUser.
const Probe kProbes[] = {
    {"loopback", "tcp", "127.0.0.1", 7000, kUser, true, true, true},
    {"tunnel server as root", "tcp", Net::kServer, 1194, 0, true, true, true},
    {"tunnel server's udp as root", "udp", Net::kServer, 1194, 0, true, true, true},
    {"tunnel server as the subscriber", "tcp", Net::kServer, 1194, kUser, false, false, false},
    {"tunnel server, another port", "tcp", Net::kServer, 443, 0, false, false, false},
    {"session server", "tcp", Net::kServer, 10010, kUser, true, true, true},
    {"web API", "tcp", Net::kWeb, 443, kUser, true, true, true},
    {"web host, another port", "tcp", Net::kWeb, 22, kUser, false, false, false},
    {"failure report", "udp", Net::kReport, 18000, kUser, true, true, true},
    {"resolver", "udp", Net::kResolver, 53, kUser, true, true, false},
    {"resolver over tcp", "tcp", Net::kResolver, 53, kUser, true, true, false},
    {"IPv6 resolver", "udp", Net::kResolver6, 53, kUser, true, true, false},
    {"another name server", "udp", Net::kSite, 53, kUser, false, false, false},
    {"site beside the tunnel", "tcp", Net::kSite, 443, kUser, false, false, false},
    {"site beside the tunnel as root", "tcp", Net::kSite, 443, 0, false, false, false},
    {"IPv6 site", "tcp", Net::kSite6, 443, kUser, false, false, false},
    {"printer", "tcp", Net::kPrinter, 80, kUser, false, true, false},
    {"IPv6 printer", "tcp", Net::kPrinter6, 80, kUser, false, true, false},
    {"tunnel's far end", "tcp", Net::kTunnelPeer, 443, kUser, false, false, true},
    // The resolvers the tunnel's server pushes are reached through the tunnel's device.
    {"pushed resolver through the tunnel", "udp", Net::kTunnelPeer, 53, kUser, false, false, true},
    {"pushed resolver over tcp", "tcp", Net::kTunnelPeer, 53, kUser, false, false, true},
};

TEST_F(LeakGuardRulesTest, TheTableLetsThroughOnlyTheAllowedPaths) {
    struct Shape {
        const char* name;
        bool tunnelUp;
        bool allowLan;
        // A pointer to member picks the column to compare: for the "printer" row the second shape
        // reads downLan, which is true, and the other two read false.
        bool Probe::*expected;
    };
    const Shape shapes[] = {{"no tunnel", false, false, &Probe::down},
                            {"no tunnel, LAN allowed", false, true, &Probe::downLan},
                            {"tunnel up", true, false, &Probe::up}};
    for (const Shape& shape : shapes) {
        // Each shape is loaded over the one before without a removal, so a rule left over from
        // "LAN allowed" would show up as a reachable printer in "tunnel up".
        Load(Deployment(shape.tunnelUp, shape.allowLan));
        for (const Probe& probe : kProbes)
            EXPECT_EQ(net_->Reaches(probe.transport, probe.address, probe.port, probe.uid),
                      probe.*shape.expected)
                << shape.name << ": " << probe.what;
    }
}

// Replacing the table keeps no rule of the old one: the resolver closes when the tunnel comes
// up over a table that had it open.
TEST_F(LeakGuardRulesTest, ALoadReplacesTheWholeTable) {
    Load(Deployment(false, true));
    // Shows that the path was open first; otherwise the refusal after the second load would prove
    // nothing.
    ASSERT_TRUE(net_->Reaches("udp", Net::kResolver, 53, kUser));
    Load(Deployment(true, false));
    EXPECT_FALSE(net_->Reaches("udp", Net::kResolver, 53, kUser));
    EXPECT_FALSE(net_->Reaches("tcp", Net::kPrinter, 80, kUser));
    QByteArray listing;
    ASSERT_EQ(net_->Nft({"list", "tables"}, {}, &listing), 0);
    // The name is listed once per table, so a count of one means the second load did not leave
    // another table beside the first.
    EXPECT_EQ(listing.count("nuvclient_guard"), 1);
    QString why;
    EXPECT_TRUE(LoaderInPc().Remove(&why)) << why.toStdString();
    EXPECT_FALSE(net_->GuardTableLoaded());
    // The site is refused under every loaded shape; reaching it now shows that the table was what
    // blocked it.
    EXPECT_TRUE(net_->Reaches("tcp", Net::kSite, 443, kUser));
    EXPECT_TRUE(LoaderInPc().Remove(&why)) << "no table is no error: " << why.toStdString();
}

// Words that are not addresses or interface names never reach nft; the rest still loads.
TEST_F(LeakGuardRulesTest, BadAddressesAndNamesAreLeftOut) {
    LeakGuardInput input = Deployment(false, false);
    input.resolvers = {Net::kResolver,
                       "1.2.3.4; flush ruleset",
                       "8.8.8.8 } accept #",
                       "fe80::1%eth0",
                       "",
                       "999.1.1.1",
                       "0x7f.1"};
    // A prefix would open a whole network instead of one host, and port 0 names no port, so both
    // entries are dropped.
    input.serviceHosts.append({"203.0.113.0/24", GuardTransport::Tcp, 443});
    input.serviceHosts.append({Net::kSite, GuardTransport::Tcp, 0});
    // The quote mark would end a quoted name early and turn the rest into rule text.
    input.tunnelDevice = QStringLiteral("tun0\" accept");
    const tunneld::LeakGuardScript script = tunneld::BuildLeakGuardScript(input);
    // Six resolvers, two service hosts and the device name make nine; the empty resolver counts as
    // well.
    EXPECT_EQ(script.ignored.size(), 9) << script.ignored.join('\n').toStdString();
    EXPECT_FALSE(script.text.contains("flush")) << script.text.toStdString();
    // The bad name is dropped whole, not cut down to its valid beginning.
    EXPECT_FALSE(script.text.contains("tun0")) << script.text.toStdString();
    QString why;
    ASSERT_TRUE(LoaderInPc().Load(script.text, &why)) << why.toStdString();
    EXPECT_TRUE(net_->Reaches("udp", Net::kResolver, 53, kUser));
    // The entry with port 0 must not turn into a rule for all ports of that host.
    EXPECT_FALSE(net_->Reaches("tcp", Net::kSite, 443, kUser));
}

// A script nft refuses leaves whatever held before, and says why.
TEST_F(LeakGuardRulesTest, ARefusedScriptIsAFailureAndKeepsTheOldTable) {
    Load(Deployment(false, false));
    QString why;
    EXPECT_FALSE(
        LoaderInPc().Load("table inet nuvclient_guard {\n chain x { nonsense }\n}\n", &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(net_->GuardTableLoaded());
    // The old table must still filter, not merely be listed.
    EXPECT_FALSE(net_->Reaches("tcp", Net::kSite, 443, kUser));
}

TEST(LeakGuardAddresses, OnlyLiteralAddressesInCanonicalForm) {
    EXPECT_EQ(tunneld::CanonicalAddress("2001:DB8:0:0::1"), "2001:db8::1");
    EXPECT_EQ(tunneld::CanonicalAddress("10.0.0.1"), "10.0.0.1");
    for (const char* bad : {"", "10.0.0", "10.0.0.1 ", "localhost", "::1/128", "fe80::1%lo"})
        EXPECT_TRUE(tunneld::CanonicalAddress(bad).isEmpty()) << bad;
    // The explicit length of 10 keeps the NUL and the x after the eight address characters;
    // without it the text would end at the NUL and pass as a good address.
    EXPECT_TRUE(tunneld::CanonicalAddress(QString::fromLatin1("10.0.0.1\0x", 10)).isEmpty())
        << "what follows a NUL is part of the text";
    EXPECT_TRUE(tunneld::IsInterfaceName("ppp0"));
    // Linux allows 15 characters in an interface name, so the one with 16 is just too long.
    for (const char* bad : {"", "a b", "tun0\"", "sixteen-chars-xx", ".."})
        EXPECT_FALSE(tunneld::IsInterfaceName(bad)) << bad;
}

}  // namespace
}  // namespace nuv::test
