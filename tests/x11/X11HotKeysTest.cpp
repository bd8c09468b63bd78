/*
 * Checks global Alt+key hot keys against a real X server, with a second connection in the same
 * process acting as the keyboard and as a rival program. Synthetic key presses go from that
 * connection to the server, come back as events on Qt's connection, and end in a callback that
 * stores the id for the test to read. Grab conflicts are tested the same way, since the server
 * refuses a key combination only when a different client holds it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <optional>

#include "X11Display.h"
#include "ui/X11HotKeys.h"

// Xlib last: its macros clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace nuv::test {
namespace {

// A second X client, standing for the subscriber's keyboard and for other programs.
class OtherClient {
public:
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // Alt goes down first so the server already has the modifier set when the key arrives; both
    // are released so no later test starts with a key held.
    void PressAlt(KeySym key) {
        const KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L);
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, alt, True, 0);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        XTestFakeKeyEvent(display_, alt, False, 0);
        XFlush(display_);
    }

    // Tries to grab Alt+key as another program would; false when someone else holds it.
    bool Grab(KeySym key) {
        grabFailed_ = false;
        auto previous = XSetErrorHandler(&OtherClient::OnError);
        XGrabKey(display_, XKeysymToKeycode(display_, key), Mod1Mask, DefaultRootWindow(display_),
                 True, GrabModeAsync, GrabModeAsync);
        // XGrabKey has no reply, so a refusal arrives later as an error event. XSync waits for it
        // while OnError is still installed; Xlib's default handler would end the process.
        XSync(display_, False);
        XSetErrorHandler(previous);
        return !grabFailed_;
    }

private:
    static int OnError(Display*, XErrorEvent*) {
        grabFailed_ = true;
        return 0;
    }
    static inline bool grabFailed_ = false;
    Display* display_;
};

class X11HotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "Xvfb is not installed; the X11 grab is not tested";
        ASSERT_TRUE(other.ok());
    }

    std::optional<int> WaitForHotKey(int ms = 5000) {
        QDeadlineTimer deadline(ms);
        while (!pressed && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return pressed;
    }

    std::optional<int> pressed;
    // Declared after pressed, so it is destroyed first and its callback never writes to a dead
    // member.
    X11HotKeys hotKeys{[this](int id) { pressed = id; }};
    OtherClient other;
};

TEST_F(X11HotKeysTest, AltAndTheRegisteredKeyReachTheClient) {
    const int id = hotKeys.AddAtom("NUVChangeHotKey");
    EXPECT_EQ(hotKeys.AddAtom("NUVChangeHotKey"), id);
    EXPECT_TRUE(hotKeys.IsSupported());  // an X11 display: no need for the shortcuts portal
    ASSERT_TRUE(hotKeys.Register(id, 'P'));
    other.PressAlt(XK_p);
    EXPECT_EQ(WaitForHotKey(), id);
}

TEST_F(X11HotKeysTest, AKeyHeldByAnotherProgramCannotBeRegistered) {
    ASSERT_TRUE(other.Grab(XK_q));
    EXPECT_FALSE(hotKeys.Register(hotKeys.AddAtom("NUVChangeHotKey"), 'Q'));
}

TEST_F(X11HotKeysTest, UnregisterReleasesTheKeyForOthers) {
    const int id = hotKeys.AddAtom("NUVChangeHotKey");
    ASSERT_TRUE(hotKeys.Register(id, 'K'));
    EXPECT_FALSE(other.Grab(XK_k));
    hotKeys.Unregister(id);
    // This grab travels on another connection, so it succeeds only if the release has already
    // reached the server.
    EXPECT_TRUE(other.Grab(XK_k));
}

TEST(X11HotKeyCodes, WindowsVirtualKeysMapToKeySyms) {
    EXPECT_EQ(X11HotKeys::KeySymForVirtualKey('P'), static_cast<unsigned long>(XK_p));
    EXPECT_EQ(X11HotKeys::KeySymForVirtualKey('0'), static_cast<unsigned long>(XK_0));
    // Virtual keys and keysyms overlap in number: 0x70 is F1 here, yet also the value of XK_p.
    EXPECT_EQ(X11HotKeys::KeySymForVirtualKey(0x70), static_cast<unsigned long>(XK_F1));
    EXPECT_EQ(X11HotKeys::KeySymForVirtualKey(0), 0ul);  // a hand-edited "HotKey=P" reads as 0
    EXPECT_EQ(X11HotKeys::KeySymForVirtualKey(0x20), 0ul);
}

}  // namespace
}  // namespace nuv::test
