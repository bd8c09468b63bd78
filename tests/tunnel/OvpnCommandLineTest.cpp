/*
 * Pins the exact text handed to the OpenVPN program and to the bandwidth service. The limit parsed
 * from the service's answer becomes a shaper rate, which in turn becomes the last pair of program
 * arguments. These tests call the helpers as plain functions, so no program is started and no
 * request is sent.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "tunnel/OvpnCommandLine.h"

namespace nuv::test {
namespace {

TEST(OvpnArguments, KeepTheOrderOfTheWindowsCommandLine) {
    const OvpnFiles files(QStringLiteral("/opt/누브 존"));
    const QStringList expected{
        "--remote",
        "10.1.2.3",
        "80",
        "--management",
        "/tmp/nuv-a/m",
        "unix",
        "--management-query-passwords",
        "--config",
        "/opt/누브 존/client.ovpn",
        "--ca",
        "/opt/누브 존/ca.crt",
        "--key",
        "/opt/누브 존/cl1.key",
        "--cert",
        "/opt/누브 존/cl1.crt",
        "--tmp-dir",
        "/opt/누브 존",
        "--reneg-sec",
        "0",
    };
    // With no rate the shaper option is left out altogether, not passed as zero.
    EXPECT_EQ(OvpnArguments(files, "10.1.2.3", 80, "/tmp/nuv-a/m", std::nullopt), expected);
    const QStringList withShaper = expected + QStringList{"--shaper", "1310720"};
    EXPECT_EQ(OvpnArguments(files, "10.1.2.3", 80, "/tmp/nuv-a/m", 1310720u), withShaper);
    EXPECT_EQ(files.program, "/opt/누브 존/nuv_openvpn");
}

TEST(ShaperBytesPerSecond, MegabitsToBytesInUnsigned32BitArithmetic) {
    EXPECT_EQ(ShaperBytesPerSecond(0), std::nullopt);
    EXPECT_EQ(ShaperBytesPerSecond(1), 131072u);
    EXPECT_EQ(ShaperBytesPerSecond(10), 1310720u);
    // -1 wraps to 2^32 - 2^20 = 4293918720 bits, and divided by 8 that is 536739840.
    EXPECT_EQ(ShaperBytesPerSecond(-1), 536739840u);
    EXPECT_EQ(ShaperBytesPerSecond(4096), 0u);  // 2^32 bits wrap to nothing, as they always did
}

// Leading blanks and a sign are accepted and trailing text is ignored; an answer that does not
// start with a number gives 0, which ShaperBytesPerSecond turns into no shaper.
TEST(BandwidthLimitFromAnswer, LeadingNumber) {
    const struct {
        const char* answer;
        int limit;
    } cases[] = {
        {"10", 10}, {" \t\r\n10", 10}, {"10Mbps", 10}, {"+3", 3},  {"-1", -1},
        {"", 0},    {"abc", 0},        {"0", 0},       {"x10", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BandwidthLimitFromAnswer(QString::fromUtf8(c.answer)), c.limit) << c.answer;
}

TEST(QosRequest, PlainHttpWithTheNameAsOneFormValue) {
    EXPECT_EQ(QosUrl("web.example:8080"), "http://web.example:8080/service/vodo/get_qos.php");
    EXPECT_EQ(QosBody("kim"), "id=kim");
    // Escaping & and = keeps the name from adding a second form field; the space becomes %20 and
    // the Korean syllable its three UTF-8 bytes.
    EXPECT_EQ(QosBody("a&admin=1 김"), "id=a%26admin%3d1%20%ea%b9%80");
}

}  // namespace
}  // namespace nuv::test
