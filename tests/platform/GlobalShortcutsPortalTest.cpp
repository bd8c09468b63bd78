// The desktop's global-shortcuts portal against a mock portal on a bus of the test's own: the
// shortcut is bound with its preferred trigger, presses of its session arrive, and refusals
// and answers of the wrong shape leave no shortcut behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "platform/GlobalShortcutsPortal.h"
#include "support/PrivateDesktopBus.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

// The bus is declared before the portal, so the portal is destroyed first, while the connection it
// was built on still exists. The handlers write to the fixture's own members, which each test then
// reads.
class ShortcutsPortal : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here also keeps the test body from running, so no test sees a null `portal`.
        if (!bus.ready()) GTEST_SKIP() << bus.whyNot().toStdString();
        portal = std::make_unique<GlobalShortcutsPortal>(bus.Connection(), "nuvclient");
        portal->SetHandlers([this](const QString& id) { pressed << id; }, [this] { ++refused; });
    }

    PrivateDesktopBus bus;
    std::unique_ptr<GlobalShortcutsPortal> portal;
    QStringList pressed;
    int refused = 0;
};

TEST_F(ShortcutsPortal, BindsTheShortcutWithItsTriggerAndHearsOnlyItsOwnSession) {
    ASSERT_TRUE(bus.StartShortcutsPortal());
    // `SetUp` built the portal object before the mock was started, so availability can't be
    // settled once and for all in the constructor.
    ASSERT_TRUE(portal->IsAvailable());
    portal->Bind("switch-ip", "누브존 IP전환", "ALT+k");
    // The answers come in through the event loop, so `Bind` returns before the shortcut is bound.
    ASSERT_TRUE(ProcessEventsUntil([&] { return portal->IsBound(); }));
    EXPECT_EQ(bus.PortalCalls(), (QStringList{"Register nuvclient", "CreateSession",
                                              "BindShortcuts True switch-ip 누브존 IP전환 ALT+k"}));

    // Another program's press comes first and is not ours.
    bus.PressElsewhere("switch-ip");
    // Both presses carry the id "switch-ip", so only the session they belong to can tell them
    // apart.
    bus.Press("switch-ip");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !pressed.isEmpty(); }));
    bus.Press("switch-ip");
    ASSERT_TRUE(ProcessEventsUntil([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (QStringList{"switch-ip", "switch-ip"}));
    EXPECT_EQ(refused, 0);

    // Unbound, the session's presses do nothing.
    portal->Unbind();
    bus.Press("switch-ip");
    bus.PortalCalls();  // a round trip to the portal after the press
    // Hands out whatever the round trip left in the queue. Without this pass a press that was
    // still heard could go unnoticed, and the count of 2 would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(pressed.size(), 2);
}

TEST_F(ShortcutsPortal, RefusalsAndStrangeAnswersBindNothing) {
    // The parameters go to the mock and choose how it misbehaves; the expected outcome is the same
    // for each case.
    const struct {
        const char* name;
        QJsonObject parameters;
    } cases[] = {
        {"the subscriber binds nothing", {{"refuse", true}}},
        {"responses of the wrong types", {{"garbage", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a bus and a mock of its own, because the parameters are given when the
        // mock starts.
        PrivateDesktopBus own;
        ASSERT_TRUE(own.StartShortcutsPortal(c.parameters));
        GlobalShortcutsPortal refusing(own.Connection(), "nuvclient");
        int refusals = 0;
        QStringList presses;
        refusing.SetHandlers([&](const QString& id) { presses << id; }, [&] { ++refusals; });
        refusing.Bind("switch-ip", "누브존 IP전환", "ALT+k");
        ASSERT_TRUE(ProcessEventsUntil([&] { return refusals == 1; }));
        EXPECT_FALSE(refusing.IsBound());
        // A press after the refusal shows that no session is still being listened to, which
        // `IsBound` alone would not tell.
        own.Press("switch-ip");
        own.PortalCalls();
        QCoreApplication::processEvents();
        EXPECT_TRUE(presses.isEmpty());
    }
}

TEST_F(ShortcutsPortal, NoPortalOrAVersionOfTheWrongTypeIsNotAvailable) {
    // Nothing on the bus: not available, and a bind is refused at once.
    EXPECT_FALSE(portal->IsAvailable());
    portal->Bind("switch-ip", "누브존 IP전환", "ALT+k");
    // No events are processed between `Bind` and this check, so the refusal handler has to run
    // inside `Bind` itself.
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(portal->IsBound());

    ASSERT_TRUE(bus.StartShortcutsPortal({{"version", "one"}}));
    // The mock is on the bus now, but its version is a string, so being reachable is not enough.
    EXPECT_FALSE(portal->IsAvailable());
}

// These parsers work on plain argument lists, so no bus is needed and the test runs even where the
// fixture would skip.
TEST(PortalAnswers, AnswersOfTheWrongShapeAreRefused) {
    EXPECT_EQ(ParsePortalVersion({QVariant::fromValue(QDBusVariant(2u))}), 2u);
    EXPECT_FALSE(ParsePortalVersion({QVariant::fromValue(QDBusVariant(QStringLiteral("2")))}));
    // The number has the right type but lacks the D-Bus variant around it, so it is refused like
    // the string above.
    EXPECT_FALSE(ParsePortalVersion({2u}));
    EXPECT_FALSE(ParsePortalVersion({}));

    const QVariantMap results{{"session_handle", "/org/freedesktop/portal/desktop/session/1_5/t"}};
    EXPECT_EQ(ParsePortalResponse({0u, results})->results, results);
    // A code other than 0 still parses: the parser judges the shape of an answer, and its caller
    // has to look at the code.
    EXPECT_EQ(ParsePortalResponse({1u, QVariantMap()})->code, 1u);
    EXPECT_FALSE(ParsePortalResponse({0, results}));  // a signed code
    EXPECT_FALSE(ParsePortalResponse({0u, QStringLiteral("results")}));
    EXPECT_FALSE(ParsePortalResponse({0u}));

    EXPECT_EQ(SessionHandleOf(results), "/org/freedesktop/portal/desktop/session/1_5/t");
    // The handle is accepted both as a string and as an object path, with the same result.
    EXPECT_EQ(SessionHandleOf({{"session_handle", QVariant::fromValue(QDBusObjectPath("/a/b"))}}),
              "/a/b");
    // In turn: a number, a path without a leading slash, an empty path element, a space, the root
    // alone and no value. "/" is a valid object path in D-Bus, yet it is refused as a session
    // handle.
    for (const QVariant& bad : {QVariant(5), QVariant("relative/path"), QVariant("/a//b"),
                                QVariant("/a b"), QVariant("/"), QVariant()})
        EXPECT_EQ(SessionHandleOf({{"session_handle", bad}}), "") << bad.toString().toStdString();

    // A missing list and a list of the wrong type both give no result at all.
    EXPECT_FALSE(BoundShortcutIds({}));
    EXPECT_FALSE(BoundShortcutIds({{"shortcuts", QStringLiteral("switch-ip")}}));

    const auto activation =
        ParseActivation({QVariant::fromValue(QDBusObjectPath("/s/1")), "switch-ip", 7ull});
    // The result is dereferenced below, so the test has to stop here when there is none.
    ASSERT_TRUE(activation);
    EXPECT_EQ(activation->first, "/s/1");
    EXPECT_EQ(activation->second, "switch-ip");
    EXPECT_FALSE(ParseActivation({QVariant::fromValue(QDBusObjectPath("/s/1")), 5}));
    EXPECT_FALSE(ParseActivation({"not a path", "switch-ip"}));
    EXPECT_FALSE(ParseActivation({QVariant::fromValue(QDBusObjectPath("/s/1"))}));
}

}  // namespace
}  // namespace nuv::test
