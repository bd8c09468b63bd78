#include <gtest/gtest.h>

#include "login/FailureTable.h"

namespace nuv::test {
namespace {

// The subscriber holds no right of their own: every message about the tunnel service names
// what to check, and none tells them to grant a right or to run the client as root.
TEST(TunnelServiceMessages, NameTheServiceAndTheGroupAndNeverAskForARight) {
    const QString unavailable = TunnelServiceUnavailableMessage();
    EXPECT_TRUE(unavailable.contains(QStringLiteral("nuvclient-tunneld")));
    EXPECT_TRUE(unavailable.contains(QStringLiteral("nuvclient 그룹")));
    EXPECT_EQ(unavailable.section(u'\n', -1), QStringLiteral("sudo adduser \"$USER\" nuvclient"));

    for (const QString& message :
         {unavailable, TunnelServiceBusyMessage(), TunnelDeviceNotPermittedMessage()}) {
        SCOPED_TRACE(message.toStdString());
        EXPECT_FALSE(message.isEmpty());
        for (const char* word : {"root", "setcap", "dip", "CAP_"})
            EXPECT_FALSE(message.contains(QLatin1String(word))) << word;
    }
}

}  // namespace
}  // namespace nuv::test
