/*
 * Checks how OpenVPN's printed output becomes event codes. One function classifies a single line
 * and another finds the tunnel address in it; the reader applies both to a byte stream that may be
 * cut anywhere, and keeps the unfinished line, the last address and what it needs to decide
 * whether the end is worth reporting. Bytes go in through Feed, which returns the events of the
 * lines completed by that call, and Finish is called once the output is over.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "tunnel/OvpnOutputLines.h"
#include "tunnel/OvpnOutputReader.h"

namespace nuv::test {
namespace {

struct LineCase {
    const char* line;
    // 0 means that the line raises no event.
    int code;
};

// Lines as OpenVPN prints them: the Windows program's, and OpenVPN 2.6 on Linux at verbosity 3.
const LineCase kRecordedLines[] = {
    {"Thu Mar 04 10:00:01 2021 TCP connection established with [AF_INET]1.2.3.4:80", 1},
    {"2026-12-15 03:15:56 TCP connection established with [AF_INET]192.168.77.1:1194", 1},
    {"2026-12-15 03:15:56 VERIFY OK: depth=1, CN=TestCA", 2},
    {"2026-12-15 03:15:56 VERIFY KU OK", 0},
    {"Thu Mar 04 10:00:02 2021 Notified TAP-Windows driver to set a DHCP IP/netmask of "
     "10.8.0.6/255.255.255.252 on interface {ABC} [DHCP-serv: 10.8.0.5, lease-time: 31536000]",
     3},
    {"2026-12-15 03:15:56 TUN/TAP device tun0 opened", 3},
    {"Thu Mar 04 10:00:03 2021 C:\\WINDOWS\\system32\\route.exe ADD 10.99.0.0 MASK 255.255.255.0 "
     "10.8.0.5",
     4},
    {"2026-12-15 03:15:56 net_route_v4_add: 10.99.0.0/24 via 10.8.0.1 dev [NULL] table 0 metric -1",
     4},
    {"2026-12-15 03:15:56 net_route_v4_best_gw query: dst 0.0.0.0", 0},
    {"2026-12-15 03:15:56 net_addr_v4_add: 10.8.0.2/24 dev tun0", 0},
    {"2026-12-15 03:15:56 Initialization Sequence Completed", 5},
    {"2026-12-15 03:15:56 Initialization Sequence Completed With Errors", 5},
    {"2026-12-15 03:16:17 TCP: connect to [AF_INET]192.168.77.1:1195 failed: Connection refused",
     7},
    {"2026-12-15 03:16:11 AUTH: Received control message: AUTH_FAILED", 8},
    {"2026-12-15 03:16:11 SIGTERM[soft,auth-failure] received, process exiting", 0},
    {"Thu Mar 04 10:00:01 2021 ERROR:  This version of OpenVPN requires a TAP-Windows driver that "
     "is at least version 9.9",
     14},
    // The device that cannot be opened is not the device that was opened.
    {"2026-12-15 03:20:00 ERROR: Cannot open TUN/TAP dev /dev/net/tun: No such file or directory "
     "(errno=2)",
     14},
    // A missing right (CAP_NET_ADMIN), which no driver mends; other refusals of the device
    // stay with the driver.
    {"2026-12-15 03:20:00 ERROR: Cannot ioctl TUNSETIFF tun: Operation not permitted (errno=1)",
     16},
    {"2026-12-15 03:20:00 ERROR: Cannot ioctl TUNSETIFF tun: Invalid argument (errno=22)", 14},
    {"2026-12-15 03:16:02 Connection reset, restarting [0]", 0},
    // The first phrase of the table wins.
    {"VERIFY OK AUTH_FAILED", 2},
    // Case matters.
    {"tcp connection established", 0},
    {"", 0},
};

TEST(ClassifyOvpnLine, RecordedLines) {
    for (const LineCase& c : kRecordedLines)
        EXPECT_EQ(ClassifyOvpnLine(QString::fromUtf8(c.line)), c.code) << c.line;
}

// Three outcomes are kept apart: an address, no address line at all, and a DHCP phrase with
// nothing after it, which gives an empty string instead of no value. Removing an address and
// adding an IPv6 one do not count as address lines.
TEST(TunnelAddressInLine, WindowsAndLinuxAddressLines) {
    const struct {
        const char* line;
        const char* address;  // nullptr: no address in the line
    } cases[] = {
        {"Notified TAP-Windows driver to set a DHCP IP/netmask of 10.8.0.6/255.255.255.252 on",
         "10.8.0.6"},
        {"2026-12-15 03:15:56 net_addr_v4_add: 10.8.0.2/24 dev tun0", "10.8.0.2"},
        {"2026-12-15 03:15:56 net_addr_ptp_v4_add: 10.9.0.6 peer 10.9.0.5 dev tun0", "10.9.0.6"},
        {"set a DHCP IP/netmask of 10.1.2.3", "10.1.2.3"},
        {"set a DHCP IP/netmask of", ""},
        {"2026-12-15 03:16:02 net_addr_v4_del: 10.8.0.2 dev tun0", nullptr},
        {"2026-12-15 03:15:56 net_addr_v6_add: fd00::2/64 dev tun0", nullptr},
    };
    for (const auto& c : cases) {
        const auto address = TunnelAddressInLine(QString::fromUtf8(c.line));
        // A null pointer and an empty string differ here: the empty one still requires a value to
        // be present.
        if (c.address) {
            ASSERT_TRUE(address.has_value()) << c.line;
            EXPECT_EQ(*address, QString::fromUtf8(c.address)) << c.line;
        } else {
            EXPECT_FALSE(address.has_value()) << c.line;
        }
    }
}

// A successful start as OpenVPN 2.6 prints it, cut down to the lines around the events.
const QByteArray kSession =
    "2026-12-15 03:15:56 MANAGEMENT: unix domain socket listening on /tmp/nuv-x/m\n"
    "2026-12-15 03:15:56 Need password(s) from management interface, waiting...\n"
    "2026-12-15 03:15:56 TCP connection established with [AF_INET]192.168.77.1:1194\n"
    "2026-12-15 03:15:56 VERIFY OK: depth=1, CN=TestCA\n"
    "2026-12-15 03:15:56 VERIFY OK: depth=0, CN=server\n"
    "2026-12-15 03:15:56 TUN/TAP device tun0 opened\r\n"
    "2026-12-15 03:15:56 net_iface_up: set tun0 up\n"
    "2026-12-15 03:15:56 net_addr_v4_add: 10.8.0.2/24 dev tun0\n"
    "2026-12-15 03:15:56 net_route_v4_add: 10.99.0.0/24 via 10.8.0.1 dev [NULL] table 0\n"
    "2026-12-15 03:15:56 Initialization Sequence Completed\n";
// The two VERIFY OK lines, one per certificate depth, give two events with code 2, so repeats are
// not merged. The management, password, interface and address lines give none, which leaves six
// events from ten lines.
const std::vector<int> kSessionEvents{1, 2, 2, 3, 4, 5};

TEST(OvpnOutputReader, WholeSessionInOneRead) {
    OvpnOutputReader reader;
    EXPECT_EQ(reader.Feed(kSession), kSessionEvents);
    EXPECT_EQ(reader.TunnelAddress(), "10.8.0.2");
    // The last event was 5, a completed start, which does not explain an end, so the end is
    // reported as 6.
    EXPECT_EQ(reader.Finish(), 6);
}

// Wherever a read ends, every line is classified once, whole: in the middle of a word, right
// after a blank, right before or after a line break.
TEST(OvpnOutputReader, ReadsSplitAnywhereGiveTheSameEvents) {
    // Starting at 1 and stopping before the size keeps both pieces non-empty. One of the cuts
    // falls between the CR and the LF of the device line, which must still count as a single line
    // end.
    for (qsizetype cut = 1; cut < kSession.size(); ++cut) {
        OvpnOutputReader reader;
        std::vector<int> events = reader.Feed(kSession.left(cut));
        const std::vector<int> rest = reader.Feed(kSession.mid(cut));
        // The two results are joined because a line that straddles the cut is reported by the
        // second Feed; only the combined order has to match.
        events.insert(events.end(), rest.begin(), rest.end());
        // ASSERT stops at the first bad cut, and the message shows up to 20 bytes before it,
        // enough to find the place in the session.
        ASSERT_EQ(events, kSessionEvents) << "cut after " << kSession.left(cut).right(20).data();
        EXPECT_EQ(reader.TunnelAddress(), "10.8.0.2");
    }
}

TEST(OvpnOutputReader, ByteByByte) {
    OvpnOutputReader reader;
    std::vector<int> events;
    // Nearly every call returns an empty list, since an event can appear only with the byte that
    // completes its line.
    for (const char byte : kSession) {
        const std::vector<int> got = reader.Feed(QByteArray(1, byte));
        events.insert(events.end(), got.begin(), got.end());
    }
    EXPECT_EQ(events, kSessionEvents);
}

TEST(OvpnOutputReader, AnUnfinishedLineWaitsForItsEnd) {
    OvpnOutputReader reader;
    // The code must not be guessed from the part already read: AUTH_FAI matches no phrase, and
    // once the rest arrives the joined line gives 8 exactly once.
    EXPECT_TRUE(reader.Feed("2026-12-15 AUTH: Received control message: AUTH_FAI").empty());
    EXPECT_EQ(reader.Feed("LED\n"), std::vector<int>{8});
}

// Finish returns 0 when the last event already told why the program ended, as 7, 8 and 16 do here,
// and 6 otherwise, including when there was no output. Lines without an event do not count as the
// last one: the SIGTERM line after AUTH_FAILED leaves 8 in place.
TEST(OvpnOutputReader, EndIsReportedUnlessTheLastEventExplainsIt) {
    const struct {
        const char* output;
        int finish;
    } cases[] = {
        {"", 6},
        {"Initialization Sequence Completed\n", 6},
        {"AUTH: Received control message: AUTH_FAILED\nSIGTERM[soft,auth-failure] received\n", 0},
        {"TCP: connect to [AF_INET]10.0.0.1:80 failed: Connection refused\n", 0},
        {"ERROR: Cannot ioctl TUNSETIFF tun: Operation not permitted (errno=1)\n", 0},
        // A refusal followed by a later success: the end is news again.
        {"failed: Connection refused\nTCP connection established with x\n", 6},
    };
    for (const auto& c : cases) {
        // Each case needs a new reader, because the last event is remembered from one Feed to the
        // next.
        OvpnOutputReader reader;
        reader.Feed(c.output);
        EXPECT_EQ(reader.Finish(), c.finish) << c.output;
    }
}

TEST(OvpnOutputReader, AddressStaysUntilAnotherOneArrives) {
    OvpnOutputReader reader;
    reader.Feed(
        "Notified TAP-Windows driver to set a DHCP IP/netmask of 10.8.0.6/255.255.255.252\n");
    EXPECT_EQ(reader.TunnelAddress(), "10.8.0.6");
    reader.Feed("Initialization Sequence Completed\n");
    EXPECT_EQ(reader.TunnelAddress(), "10.8.0.6");
    reader.Feed("net_addr_ptp_v4_add: 10.9.0.6 peer 10.9.0.5 dev tun0\n");
    EXPECT_EQ(reader.TunnelAddress(), "10.9.0.6");
}

}  // namespace
}  // namespace nuv::test
