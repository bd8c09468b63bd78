// Notifications through a mock notification service on a bus of the test's own: one bubble,
// replaced in place, and no harm where there is no service.
#include <gtest/gtest.h>

#include "platform/DesktopNotifications.h"
#include "support/PrivateDesktopBus.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

class Notifications : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.ready()) GTEST_SKIP() << bus.whyNot().toStdString();
    }

    // "replaces_id summary body" of each Notify call so far.
    QStringList Calls() const {
        QStringList calls;
        for (const QVariantList& call : bus.NotifyCalls())
            calls << QStringLiteral("%1 %2 %3")
                         .arg(call.value(1).toUInt())
                         .arg(call.value(3).toString(), call.value(4).toString());
        return calls;
    }

    bool WaitForCalls(int count) {
        return ProcessEventsUntil([&] { return bus.NotifyCalls().size() >= count; });
    }

    PrivateDesktopBus bus;
};

TEST_F(Notifications, OneBubbleReplacedInPlace) {
    ASSERT_TRUE(bus.StartNotificationService());
    DesktopNotifications notices(bus.Connection(), "누브존", "nuvclient");
    notices.Show("IP변경 완료", "현재 IP : 10.0.0.1");
    ASSERT_TRUE(WaitForCalls(1));
    notices.Show("연결 끊김", "누브존 서비스가 끊어졌습니다.");
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_EQ(Calls(), (QStringList{"0 IP변경 완료 현재 IP : 10.0.0.1",
                                    "1 연결 끊김 누브존 서비스가 끊어졌습니다."}));

    const QVariantList first = bus.NotifyCalls().first();
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first[0].toString(), "누브존");
    EXPECT_EQ(first[7].toInt(), -1);
}

TEST_F(Notifications, TextsThatComeWhileOneIsOnItsWayWaitForItsIdAndOnlyTheNewestGoes) {
    ASSERT_TRUE(bus.StartNotificationService());
    DesktopNotifications notices(bus.Connection(), "누브존", "nuvclient");
    notices.Show("a", "1");
    notices.Show("b", "2");
    notices.Show("c", "3");
    ASSERT_TRUE(WaitForCalls(2));
    notices.Show("d", "4");
    ASSERT_TRUE(WaitForCalls(3));
    EXPECT_EQ(Calls(), (QStringList{"0 a 1", "1 c 3", "1 d 4"}));
}

TEST_F(Notifications, NoServiceShowsNothingAndAServiceThatComesLaterIsUsed) {
    DesktopNotifications notices(bus.Connection(), "누브존", "nuvclient");
    notices.Show("a", "1");
    notices.Show("b", "2");
    // The first call's error has not been read yet: "c" takes the place of "b".
    ASSERT_TRUE(bus.StartNotificationService());
    notices.Show("c", "3");
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_EQ(Calls(), QStringList{"0 c 3"});

    DesktopNotifications offline(QDBusConnection(QStringLiteral("nowhere")), "누브존", "nuvclient");
    offline.Show("a", "1");  // a connection that never was: nothing, no crash
}

}  // namespace
}  // namespace nuv::test
