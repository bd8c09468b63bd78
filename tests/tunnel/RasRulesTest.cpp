/*
 * Checks the rules beneath a PPTP or L2TP dial without starting pppd or xl2tpd. One half reads
 * what pppd gives back, turning output lines and exit statuses into dial states and error codes.
 * The other half builds what a dial needs: PptpClient::EntryFor makes an entry from a protocol
 * number and a server, and that entry is stored in a phone book or turned into pppd arguments, an
 * options file and an xl2tpd configuration. The tests share only a constant table of lines, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "support/TestSupport.h"
#include "tunnel/PppdOptions.h"
#include "tunnel/PptpClient.h"
#include "tunnel/RasPhases.h"
#include "tunnel/RasPhoneBook.h"

namespace nuv::test {
namespace {

// An empty list of states means that the line must not move the dial.
struct LineCase {
    const char* line;
    QList<int> states;
};

// Lines as pppd prints them with nodetach, in the order of a dial.
const LineCase kPppdLines[] = {
    {"Using interface ppp0", {}},
    {"Connect: ppp0 <--> /dev/pts/3", {ras::kDeviceConnected, ras::kAuthenticate}},
    {"CHAP authentication succeeded", {ras::kAuthenticated, ras::kAuthProject}},
    {"PAP authentication succeeded", {ras::kAuthenticated, ras::kAuthProject}},
    {"MS-CHAP authentication failed: E=691 Authentication failure", {}},
    {"local  IP address 10.0.0.5", {}},
    {"remote IP address 10.0.0.1", {ras::kProjected, ras::kConnected}},
    {"primary   DNS address 10.0.0.1", {}},
    {"Modem hangup", {}},
    {"Connection terminated.", {}},
    {"Script /etc/ppp/ip-up finished (pid 7), status = 0x0", {}},
    {"", {}},
};

// Some lines stand for two states at once: "Connect:" ends the device step and starts
// authentication. The local address gives none; the dial counts as connected only with the remote
// address, which comes after it, so the local one is known by then. A failed authentication gives
// no state either, since its code comes from the exit status (19 gives 691).
TEST(RasPhases, PppdLinesGiveTheDialStates) {
    for (const LineCase& c : kPppdLines)
        EXPECT_EQ(ReadPppdLine(QString::fromUtf8(c.line)).states, c.states) << c.line;
}

TEST(RasPhases, PppdLinesCarryInterfaceAndLocalAddress) {
    EXPECT_EQ(ReadPppdLine(QStringLiteral("Using interface ppp3")).interfaceName, "ppp3");
    EXPECT_EQ(ReadPppdLine(QStringLiteral("local  IP address 10.0.0.5")).localAddress, "10.0.0.5");
    // The remote line must leave the local address empty, or the server's address could pass for
    // the client's.
    EXPECT_EQ(ReadPppdLine(QStringLiteral("remote IP address 10.0.0.1")).localAddress, "");
}

// Even exit 0 is an error to the dial and gives 619, as 16 does. The statuses 42 and -1 have no
// code of their own and fall back to 651.
TEST(RasPhases, ExitStatusesMapToRemoteAccessCodes) {
    const std::pair<int, int> cases[] = {
        {19, 691}, {16, 619}, {4, 720}, {15, 638}, {0, 619},  {5, 631},
        {9, 800},  {10, 734}, {1, 651}, {42, 651}, {-1, 651},
    };
    for (const auto& [status, code] : cases)
        EXPECT_EQ(RasErrorForPppdExit(status), code) << "exit " << status;
}

TEST(RasEntry, PptpAndL2tpDifferOnlyInTheirProtocolFields) {
    const RasEntry pptp = PptpClient::EntryFor(1, QStringLiteral("203.0.113.7"));
    const RasEntry l2tp = PptpClient::EntryFor(3, QStringLiteral("203.0.113.7"));
    // Both values share 0x20010010; PPTP adds 0x10000000 to it and L2TP adds 0x08000000.
    EXPECT_EQ(pptp.options, 0x30010010u);
    EXPECT_EQ(l2tp.options, 0x28010010u);
    EXPECT_EQ(pptp.encryptionType, 0u);
    EXPECT_EQ(l2tp.encryptionType, 3u);
    EXPECT_EQ(pptp.vpnStrategy, 1u);
    EXPECT_EQ(l2tp.vpnStrategy, 3u);
    EXPECT_EQ(pptp.options2, 0u);
    EXPECT_EQ(l2tp.options2, 0x10u);

    // With the four protocol fields copied over, comparing whole entries shows that nothing else
    // differs, including fields this test does not name.
    RasEntry same = l2tp;
    same.options = pptp.options;
    same.encryptionType = pptp.encryptionType;
    same.vpnStrategy = pptp.vpnStrategy;
    same.options2 = pptp.options2;
    EXPECT_EQ(same, pptp);
    // Checked on the PPTP entry alone; the comparison above makes these values hold for L2TP too.
    EXPECT_EQ(pptp.localPhoneNumber, "203.0.113.7");
    EXPECT_EQ(pptp.netProtocols, 4u);
    EXPECT_EQ(pptp.framingProtocol, 1u);
    EXPECT_EQ(pptp.deviceType, "vpn");
    EXPECT_EQ(pptp.type, 2u);
}

// The number given is not copied into the entry: 0xFFFFFFFF yields the same vpnStrategy, 3, as
// protocol 3 does.
TEST(RasEntry, EveryProtocolOtherThanPptpIsL2tp) {
    const RasEntry l2tp = PptpClient::EntryFor(3, QStringLiteral("s"));
    for (quint32 protocol : {0u, 2u, 4u, 0xFFFFFFFFu})
        EXPECT_EQ(PptpClient::EntryFor(protocol, QStringLiteral("s")), l2tp) << protocol;
}

TEST(RasPhoneBook, WritesTheEntryAsASectionAndReadsItBack) {
    TempFolder dir;
    const QString book = dir.file(QStringLiteral("NUVRasEntry"));
    const RasEntry entry = PptpClient::EntryFor(3, QStringLiteral("203.0.113.7"));
    ASSERT_EQ(WriteRasEntry(book, QStringLiteral("NUV"), entry), 0);

    // Reading through IniFile first pins the stored text itself. A mistake made alike in writing
    // and reading would survive the round trip below. Options are stored in hexadecimal with 0x,
    // VpnStrategy in decimal.
    const IniFile ini(book);
    EXPECT_EQ(ini.ReadString(QStringLiteral("NUV"), QStringLiteral("Options")), "0x28010010");
    EXPECT_EQ(ini.ReadString(QStringLiteral("NUV"), QStringLiteral("LocalPhoneNumber")),
              "203.0.113.7");
    EXPECT_EQ(ini.ReadString(QStringLiteral("NUV"), QStringLiteral("VpnStrategy")), "3");

    RasEntry back;
    ASSERT_EQ(ReadRasEntry(book, QStringLiteral("NUV"), &back), 0);
    EXPECT_EQ(back, entry);
    // Rewriting for the other protocol leaves nothing of the first behind.
    ASSERT_EQ(WriteRasEntry(book, QStringLiteral("NUV"), PptpClient::EntryFor(1, "x")), 0);
    // The variable still holds the L2TP entry, so a field that reading left untouched would show
    // up in the comparison.
    ASSERT_EQ(ReadRasEntry(book, QStringLiteral("NUV"), &back), 0);
    EXPECT_EQ(back, PptpClient::EntryFor(1, QStringLiteral("x")));

    // A missing section and a missing book give the same code, so a caller cannot tell them apart
    // by it.
    EXPECT_EQ(ReadRasEntry(book, QStringLiteral("nuv2"), &back), 623);
    EXPECT_EQ(ReadRasEntry(dir.file(QStringLiteral("missing")), QStringLiteral("NUV"), &back), 623);
}

// The whole pppd command line of a PPTP dial: every option on it, the password through the
// plugin, and pptp adding no host route of its own when the caller adds it.
TEST(PppdOptions, PptpArgumentsCarryEveryOption) {
    const RasEntry entry = PptpClient::EntryFor(1, QStringLiteral("203.0.113.7"));
    // The 9 is the descriptor passed in below, from which the plugin reads the password; the
    // command line itself, which other users can list, carries only that number.
    const QStringList tail = QStringLiteral(
                                 "ipparam NUV user kim plugin passwordfd.so passwordfd 9 "
                                 "noipdefault usepeerdns noauth defaultroute replacedefaultroute "
                                 "refuse-pap refuse-eap refuse-chap nomppe lcp-echo-interval 30 "
                                 "lcp-echo-failure 4")
                                 .split(u' ');
    struct Case {
        bool hostRouteByCaller;
        const char* pty;
    };
    // pppd hands the pty text to a shell, so the program path stands in single quotes. A quote
    // inside it closes the string, follows as \' and opens it again: /opt/it's/pptp becomes
    // '/opt/it'\''s/pptp'.
    const Case cases[] = {
        {false, "'/opt/it'\\''s/pptp' 203.0.113.7 --nolaunchpppd"},
        {true, "'/opt/it'\\''s/pptp' 203.0.113.7 --nolaunchpppd --nohostroute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostRouteByCaller);
        EXPECT_EQ(PptpPppdArguments(entry, QStringLiteral("NUV"), QStringLiteral("kim"),
                                    QStringLiteral("/opt/it's/pptp"), 9, c.hostRouteByCaller),
                  QStringList({"nodetach", "pty", QString::fromUtf8(c.pty)}) + tail);
    }
}

TEST(PppdOptions, AnEntryWithoutTheRemoteGatewayAsksForNoDefaultRoute) {
    RasEntry entry = PptpClient::EntryFor(1, QStringLiteral("s"));
    // Clearing this one bit has to remove both route options, since either of them would still
    // send traffic through the tunnel.
    entry.options &= ~ras::kOptRemoteDefaultGateway;
    const QStringList o = PppdEntryOptions(entry);
    EXPECT_FALSE(o.contains(QStringLiteral("defaultroute")));
    EXPECT_FALSE(o.contains(QStringLiteral("replacedefaultroute")));
}

// pppd accepts a method unless it is told to refuse it, so the options that are absent matter as
// much as the one present. Without nomppe, encryption is left to negotiation, whereas the PPTP
// arguments above turn it off.
TEST(PppdOptions, L2tpOffersChapAndMsChapV2WithOptionalEncryption) {
    const QStringList o = PppdEntryOptions(PptpClient::EntryFor(3, QStringLiteral("s")));
    EXPECT_TRUE(o.contains(QStringLiteral("refuse-mschap")));
    EXPECT_FALSE(o.contains(QStringLiteral("refuse-chap")));
    EXPECT_FALSE(o.contains(QStringLiteral("refuse-mschap-v2")));
    EXPECT_FALSE(o.contains(QStringLiteral("nomppe")));
}

TEST(PppdOptions, L2tpOptionsFileAndXl2tpdConfig) {
    const RasEntry entry = PptpClient::EntryFor(3, QStringLiteral("203.0.113.7"));
    // The same entry options that are separate arguments in a PPTP dial stand on one line here.
    // The password is in the file because xl2tpd starts pppd itself and passes it only the path
    // set as pppoptfile.
    EXPECT_EQ(L2tpPppdOptionsFile(entry, "NUV", "kim", "pw", "/r/log"),
              "ipparam \"NUV\"\nname \"kim\"\nuser \"kim\"\npassword \"pw\"\n"
              "logfile \"/r/log\"\n"
              "noipdefault usepeerdns noauth defaultroute replacedefaultroute refuse-pap "
              "refuse-eap refuse-mschap lcp-echo-interval 30 lcp-echo-failure 4\n");
    // xl2tpd keeps its port 1701, which the servers' IPsec policy matches.
    EXPECT_EQ(Xl2tpdConfig("NUV", "203.0.113.7", "/r/options"),
              "[lac NUV]\nlns = 203.0.113.7\npppoptfile = /r/options\n"
              "length bit = yes\nautodial = no\nredial = no\n");
}

TEST(PppdOptions, OnlyPlainHostNamesReachThePtyCommand) {
    for (const char* ok : {"203.0.113.7", "vpn1.nuvzone.example", "a-b"})
        EXPECT_TRUE(IsPlainHostName(QLatin1String(ok))) << ok;
    // The host name stands unquoted in the pty command, so shell characters are refused. A leading
    // hyphen would be read as an option of pptp, though one inside a name is fine. The last entry
    // shows that the whole text has to fit, not just its first line.
    for (const char* bad :
         {"", "-oProxy", "1.2.3.4;reboot", "$(id)", "a b", "`x`", "a'b", "1.2.3.4\nx"})
        EXPECT_FALSE(IsPlainHostName(QLatin1String(bad))) << bad;
}

TEST(PppdOptions, OptionFileWordsStayOneWord) {
    EXPECT_EQ(PppdOptionWord("pass word"), "\"pass word\"");
    EXPECT_EQ(PppdOptionWord("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // A newline is 10, in octal 012. Written as an escape it stays within the quoted word.
    EXPECT_EQ(PppdOptionWord("x\ny"), "\"x\\012y\"");
    // The finished options file must show the same escaping, or a quote in the password would end
    // the word early and the rest would be read as further options.
    const QByteArray file = L2tpPppdOptionsFile(PptpClient::EntryFor(3, QStringLiteral("s")),
                                                QStringLiteral("NUV"), QStringLiteral("kim"),
                                                QStringLiteral("p\"w"), QStringLiteral("/r/log"));
    EXPECT_TRUE(file.contains("password \"p\\\"w\"\n")) << file.toStdString();
    EXPECT_TRUE(file.contains("logfile \"/r/log\"\n"));
}

}  // namespace
}  // namespace nuv::test
