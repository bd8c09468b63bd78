// Which way the hot key takes on a desktop: the X11 grab on X11, the shortcuts portal on
// Wayland or when the grab fails, nothing where neither is there.
#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include "app/DesktopHotKeys.h"
#include "platform/GlobalShortcuts.h"

namespace nuv::test {
namespace {

class FakeGrab final : public HotKeyService {
public:
    int AddAtom(const QString&) override { return 0xC001; }
    bool Register(int id, int key) override {
        // A refused grab is recorded too, so the trace shows that it was tried before the portal.
        calls << QStringLiteral("grab %1 %2").arg(id).arg(key);
        return works;
    }
    void Unregister(int) override {}
    bool IsSupported() override { return works; }
    bool works = true;
    QStringList calls;
};

class FakePortal final : public GlobalShortcuts {
public:
    bool IsAvailable() override { return available; }
    void Bind(const QString& id, const QString&, const QString& trigger) override {
        calls << "bind " + id + u' ' + trigger;
    }
    void Unbind() override { calls << "unbind"; }
    // Raises the press whether or not anything is bound, which leaves the filtering to
    // DesktopHotKeys.
    void Press(const QString& id) { Activated(id); }
    void Refuse() { Refused(); }
    bool available = true;
    QStringList calls;
};

// Each row is one desktop with the calls expected of both ways. The atom 0xC001 is 49153 and 'K'
// is 75, hence "grab 49153 75"; the portal gets a name and a trigger instead of these numbers.
TEST(DesktopHotKeys, TheGrabOnX11ThePortalOnWaylandOrWhenTheGrabFails) {
    const struct {
        const char* name;
        bool wayland;
        bool grabWorks;
        bool portalThere;
        bool registered;
        QStringList grabCalls;
        QStringList portalCalls;
    } rows[] = {
        {"X11", false, true, true, true, {"grab 49153 75"}, {}},
        {"X11, key held elsewhere", false, false, true, true, {"grab 49153 75"},
         {"bind switch-ip ALT+k"}},
        {"Wayland", true, true, true, true, {}, {"bind switch-ip ALT+k"}},
        {"Wayland without a portal", true, true, false, false, {}, {}},
        {"X11 without either", false, false, false, false, {"grab 49153 75"}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh fakes for each row, so calls from one desktop can't count towards the next.
        FakeGrab grab;
        grab.works = row.grabWorks;
        FakePortal portal;
        portal.available = row.portalThere;
        QList<int> pressed;
        DesktopHotKeys keys(grab, &portal, row.wayland, [&](int id) { pressed << id; }, {});
        EXPECT_EQ(keys.Register(0xC001, 'K'), row.registered);
        EXPECT_EQ(grab.calls, row.grabCalls);
        EXPECT_EQ(portal.calls, row.portalCalls);
        // Support must match the outcome of the registration: with the grab refused and no portal
        // there, both are false.
        EXPECT_EQ(keys.IsSupported(), row.registered);
        // The press is raised in every row, but may reach the callback only where the portal was
        // bound. On X11 with a working grab the portal's list is empty, so the count stays 0.
        portal.Press("switch-ip");
        EXPECT_EQ(pressed.size(), row.portalCalls.isEmpty() ? 0 : 1);
    }
}

// Follows one portal binding through a foreign press, a refusal, a new registration and an
// unregistration. The counters run on through the test, so a value that stays at 1 means the later
// signal was ignored.
TEST(DesktopHotKeys, PressesOfOtherShortcutsOrAfterUnregisterAndLaterRefusals) {
    FakeGrab grab;
    FakePortal portal;
    QList<int> pressed;
    int refusals = 0;
    DesktopHotKeys keys(grab, &portal, true, [&](int id) { pressed << id; }, [&] { ++refusals; });
    ASSERT_TRUE(keys.Register(0xC001, 'P'));
    portal.Press("something-else");
    portal.Press("switch-ip");
    EXPECT_EQ(pressed, QList<int>{0xC001});

    portal.Refuse();  // the subscriber said no in the portal's dialog
    EXPECT_EQ(refusals, 1);
    // The refusal ended the binding, so this press is dropped and the count remains 1.
    portal.Press("switch-ip");
    EXPECT_EQ(pressed.size(), 1);

    // A refusal isn't final: the same key can be registered again on the same object.
    ASSERT_TRUE(keys.Register(0xC001, 'P'));
    keys.Unregister(0xC001);
    EXPECT_EQ(portal.calls.last(), "unbind");
    portal.Press("switch-ip");
    portal.Refuse();  // nothing bound: nothing to tell
    EXPECT_EQ(pressed.size(), 1);
    EXPECT_EQ(refusals, 1);
}

// Letters are lower-cased and digits stay as they are. Codes 0x70 to 0x7B become F1 to F12: 0x7B -
// 0x70 + 1 = 12. The neighbours just outside the ranges, 64 before 'A', 91 after 'Z' and 0x7C
// after F12, give an empty trigger.
TEST(DesktopHotKeys, PreferredTriggersInTheShortcutsNotation) {
    EXPECT_EQ(PreferredTrigger('A'), "ALT+a");
    EXPECT_EQ(PreferredTrigger('Z'), "ALT+z");
    EXPECT_EQ(PreferredTrigger('5'), "ALT+5");
    EXPECT_EQ(PreferredTrigger(0x70), "ALT+F1");
    EXPECT_EQ(PreferredTrigger(0x7B), "ALT+F12");
    for (int unnamed : {0, 64, 91, 0x7C, -5}) EXPECT_EQ(PreferredTrigger(unnamed), "") << unnamed;
}

}  // namespace
}  // namespace nuv::test
