#include <gtest/gtest.h>

#include <QProcess>

#include "login/FailureTable.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// The message's last line is a command to paste into a terminal: whatever the install folder
// is called, the shell must see the program's path as one word, unchanged.
TEST(TunnelDeviceNotPermittedMessage, TheCommandNamesTheProgramAsOneShellWord) {
    for (const QString& path : {QStringLiteral("/opt/nuv/nuv_openvpn"),
                                QStringLiteral("/home/kim/누브 존/it's $HOME/nuv_openvpn")}) {
        const QString message = TunnelDeviceNotPermittedMessage(path);
        EXPECT_TRUE(message.contains("CAP_NET_ADMIN")) << message.toStdString();
        const QString command = message.section(u'\n', -1);
        const QString prefix = QStringLiteral("sudo setcap cap_net_admin+ep ");
        ASSERT_TRUE(command.startsWith(prefix)) << command.toStdString();

        QProcess shell;
        shell.start("/bin/sh", {"-c", "printf '%s|' " + command.mid(prefix.size())});
        ASSERT_TRUE(shell.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), path + u'|');
    }
}

// Without root, each right that a PPTP or L2TP dial lacks has its own message; where a command
// mends it, the message ends with that command, its path one shell word however it is named.
TEST(RasRightMissingMessage, EachMissingRightSaysWhatToGrant) {
    using Kind = RasMissingRight::Kind;
    const QString path = QStringLiteral("/home/kim/누브 존/it's $HOME/nuv_pptp");
    struct Case {
        Kind kind;
        const char* says;     // what the message names
        const char* command;  // its last line, or nullptr where no command helps
    };
    const Case cases[] = {
        {Kind::PppdGroup, "dip", "sudo adduser \"$USER\" dip"},
        {Kind::PeersFile, "pppd 설정 파일",
         "sudo apt install --reinstall -o Dpkg::Options::=--force-confmiss nuvclient"},
        {Kind::PptpProgram, "pptp-linux",
         "sudo apt install pptp-linux && sudo dpkg-reconfigure nuvclient"},
        {Kind::PptpCapability, "CAP_NET_RAW", "sudo setcap cap_net_raw+ep "},
        {Kind::PptpFolder, "폴더", "sudo systemd-tmpfiles --create nuvclient.conf"},
        {Kind::IpsecNeedsRoot, "IPsec", nullptr},
    };
    for (const Case& c : cases) {
        const QString message = RasRightMissingMessage({c.kind, path});
        SCOPED_TRACE(message.toStdString());
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says)));
        EXPECT_TRUE(message.contains(QStringLiteral("root")) || c.kind == Kind::PptpProgram);
        const QString last = message.section(u'\n', -1);
        if (!c.command) {
            EXPECT_FALSE(message.contains(QStringLiteral("\n\n")));
            continue;
        }
        ASSERT_TRUE(last.startsWith(QString::fromUtf8(c.command)));
        if (c.kind != Kind::PptpCapability) continue;
        QProcess shell;
        shell.start("/bin/sh", {"-c", "printf '%s|' " + last.mid(qstrlen(c.command))});
        ASSERT_TRUE(shell.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), path + u'|');
    }
    EXPECT_TRUE(RasRightMissingMessage({}).isEmpty());
}

}  // namespace
}  // namespace nuv::test
