// What the tunnel server may change about the PC's name lookups: the resolvers of its pushed
// "dhcp-option DNS" options, checked one by one; every other word it sends is left out.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "tunneld/PushedDns.h"

namespace nuv::test {
namespace {

using tunneld::PushedDns;
using tunneld::PushedDnsFrom;
using tunneld::UpDownReport;

QMap<QByteArray, QByteArray> Pushed(const QList<QByteArray>& options) {
    QMap<QByteArray, QByteArray> environment{{"dev", "tun0"}, {"ifconfig_local", "10.8.0.6"}};
    for (qsizetype i = 0; i < options.size(); ++i)
        environment.insert("foreign_option_" + QByteArray::number(i + 1), options[i]);
    return environment;
}

struct OptionCase {
    const char* name;
    QByteArray option;
    QString resolver;  // empty: left out, with a line for the log
};

// Names the case in test listings (not its bytes, which hold pointers).
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

class PushedOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(PushedOption, BecomesACanonicalResolverOrIsLeftOut) {
    const OptionCase& c = GetParam();
    const PushedDns pushed = PushedDnsFrom(Pushed({c.option}));
    EXPECT_EQ(pushed.device, "tun0");
    if (c.resolver.isEmpty()) {
        EXPECT_TRUE(pushed.resolvers.isEmpty()) << pushed.resolvers.join(' ').toStdString();
        EXPECT_EQ(pushed.ignored.size(), 1);
    } else {
        EXPECT_EQ(pushed.resolvers, QStringList{c.resolver});
        EXPECT_TRUE(pushed.ignored.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, PushedOption,
    ::testing::Values(
        OptionCase{"ipv4", "dhcp-option DNS 10.8.0.1", "10.8.0.1"},
        OptionCase{"ipv6_written_canonically", "dhcp-option DNS 2001:DB8:0:0::53", "2001:db8::53"},
        OptionCase{"older_dns6_word", "dhcp-option DNS6 fd00::1", "fd00::1"},
        OptionCase{"public_resolver", "dhcp-option DNS 9.9.9.9", "9.9.9.9"},
        // Other options the server may push are not resolvers.
        OptionCase{"domain", "dhcp-option DOMAIN example.test", ""},
        OptionCase{"route", "route 10.99.0.0 255.255.255.0", ""},
        OptionCase{"lower_case_word", "dhcp-option dns 10.8.0.1", ""},
        // Nothing but one literal address: no names, prefixes, zones or trailing words.
        OptionCase{"no_address", "dhcp-option DNS", ""},
        OptionCase{"host_name", "dhcp-option DNS ns.example.test", ""},
        OptionCase{"prefix", "dhcp-option DNS 10.8.0.1/24", ""},
        OptionCase{"leading_zero", "dhcp-option DNS 010.8.0.1", ""},
        OptionCase{"short_form", "dhcp-option DNS 10.1", ""},
        OptionCase{"zone", "dhcp-option DNS fe80::1%tun0", ""},
        OptionCase{"two_addresses", "dhcp-option DNS 10.8.0.1 10.8.0.2", ""},
        OptionCase{"double_space", "dhcp-option  DNS 10.8.0.1", ""},
        OptionCase{"trailing_space", "dhcp-option DNS 10.8.0.1 ", ""},
        // Words that would be more than a nameserver line in a resolver file or a shell.
        OptionCase{"semicolon", "dhcp-option DNS 10.8.0.1;rm", ""},
        OptionCase{"line_break", "dhcp-option DNS 10.8.0.1\nsearch evil.example", ""},
        OptionCase{"options_line", "dhcp-option DNS 10.8.0.1\noptions ndots:15", ""},
        OptionCase{"nul", QByteArray("dhcp-option DNS 10.8.0.1\0x", 26), ""},
        OptionCase{"not_ascii", "dhcp-option DNS 10.8.0.\xd9\xa1", ""},
        OptionCase{"huge", "dhcp-option DNS " + QByteArray(10000, '1'), ""},
        // Addresses a resolver beyond the tunnel cannot have.
        OptionCase{"unspecified", "dhcp-option DNS 0.0.0.0", ""},
        OptionCase{"loopback", "dhcp-option DNS 127.0.0.53", ""},
        OptionCase{"link_local", "dhcp-option DNS 169.254.1.1", ""},
        OptionCase{"multicast", "dhcp-option DNS 224.0.0.251", ""},
        OptionCase{"broadcast", "dhcp-option DNS 255.255.255.255", ""},
        OptionCase{"ipv6_loopback", "dhcp-option DNS ::1", ""},
        OptionCase{"ipv6_link_local", "dhcp-option DNS fe80::1", ""},
        OptionCase{"ipv6_multicast", "dhcp-option DNS ff02::fb", ""},
        OptionCase{"v4_mapped", "dhcp-option DNS ::ffff:10.8.0.1", ""}),
    [](const ::testing::TestParamInfo<OptionCase>& row) { return std::string(row.param.name); });

TEST(PushedDns, KeepsTheServersOrderWithoutRepeatsAndAtMostThree) {
    // OpenVPN numbers the options from 1 in the order pushed; the 10th comes after the 9th.
    QList<QByteArray> options(12, "dhcp-option DOMAIN example.test");
    options[1] = "dhcp-option DNS 10.8.0.2";
    options[8] = "dhcp-option DNS 10.8.0.1";
    options[9] = "dhcp-option DNS 10.8.0.2";  // a repeat, not a resolver of its own
    options[10] = "dhcp-option DNS 2001:db8::53";
    options[11] = "dhcp-option DNS 10.8.0.4";  // a fourth
    const PushedDns pushed = PushedDnsFrom(Pushed(options));
    EXPECT_EQ(pushed.resolvers, (QStringList{"10.8.0.2", "10.8.0.1", "2001:db8::53"}));
    EXPECT_TRUE(pushed.ignored.last().contains("more than 3"))
        << pushed.ignored.last().toStdString();
}

TEST(PushedDns, OnlyOptionsNumberedFromOneCountAndTheDeviceMustBeAnInterfaceName) {
    QMap<QByteArray, QByteArray> environment{{"dev", "tun0; rm -rf /"},
                                             {"foreign_option_0", "dhcp-option DNS 10.8.0.1"},
                                             {"foreign_option_x", "dhcp-option DNS 10.8.0.2"},
                                             {"foreign_option_-3", "dhcp-option DNS 10.8.0.3"},
                                             {"foreign_option", "dhcp-option DNS 10.8.0.4"},
                                             {"dns_server_1", "dhcp-option DNS 10.8.0.5"}};
    PushedDns pushed = PushedDnsFrom(environment);
    EXPECT_TRUE(pushed.resolvers.isEmpty());
    EXPECT_TRUE(pushed.device.isEmpty());
    EXPECT_EQ(pushed.ignored.size(), 1);

    pushed = PushedDnsFrom({{"foreign_option_1", "dhcp-option DNS 10.8.0.1"}});
    EXPECT_TRUE(pushed.device.isEmpty()) << "no device named";
    EXPECT_EQ(pushed.resolvers, QStringList{"10.8.0.1"});
}

TEST(UpDownReport, CollectsTheVariablesOfATunnelThatCameUp) {
    UpDownReport report;
    const QList<QByteArray> lines{
        ">INFO:OpenVPN Management Interface Version 5\r\n",
        ">UPDOWN:ENV,dev=stray\r\n",  // no report is being read
        ">UPDOWN:UP\r\n",
        ">UPDOWN:ENV,dev=tun0\r\n",
        ">STATE:1797582745,ASSIGN_IP,,10.8.0.2,,,,\r\n",  // other notices may come between
        ">UPDOWN:ENV,foreign_option_1=dhcp-option DNS 10.8.0.1\r\n",
        ">UPDOWN:ENV,tls_id_0=C=KR, CN=server\r\n",  // "=" and "," inside a value
        ">UPDOWN:ENV,no-equals-sign\r\n",
        ">UPDOWN:ENV,=value-without-name\r\n",
    };
    for (const QByteArray& line : lines) EXPECT_FALSE(report.Feed(line)) << line.toStdString();
    EXPECT_TRUE(report.Feed(">UPDOWN:ENV,END\r\n"));
    EXPECT_EQ(report.Environment(),
              (QMap<QByteArray, QByteArray>{{"dev", "tun0"},
                                            {"foreign_option_1", "dhcp-option DNS 10.8.0.1"},
                                            {"tls_id_0", "C=KR, CN=server"}}));

    // The report of the tunnel going down is no tunnel coming up.
    for (const char* line : {">UPDOWN:DOWN", ">UPDOWN:ENV,dev=tun9"})
        EXPECT_FALSE(report.Feed(line));
    EXPECT_FALSE(report.Feed(">UPDOWN:ENV,END"));
    EXPECT_FALSE(report.Feed(">UPDOWN:ENV,END")) << "an END without a report is nothing";
}

TEST(UpDownReport, KeepsABoundedNumberOfVariables) {
    UpDownReport report;
    report.Feed(">UPDOWN:UP");
    for (int i = 0; i < UpDownReport::kMaxVariables + 100; ++i)
        report.Feed(">UPDOWN:ENV,v" + QByteArray::number(i) + "=x");
    EXPECT_TRUE(report.Feed(">UPDOWN:ENV,END"));
    EXPECT_EQ(report.Environment().size(), UpDownReport::kMaxVariables);
    // A new report starts empty.
    report.Feed(">UPDOWN:UP");
    report.Feed(">UPDOWN:ENV,dev=tun1");
    EXPECT_TRUE(report.Feed(">UPDOWN:ENV,END"));
    EXPECT_EQ(report.Environment().size(), 1);
}

}  // namespace
}  // namespace nuv::test
