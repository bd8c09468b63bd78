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

}  // namespace
}  // namespace nuv::test
