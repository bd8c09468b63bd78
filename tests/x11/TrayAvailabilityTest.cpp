// The notification area coming and going on a real X server: a stand-in tray host takes and
// gives up the XEmbed tray manager selection, as a panel does when it starts or ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "X11Display.h"
#include "ui/SystemTrayIcon.h"

// Xlib last: its macros clash with Qt's headers.
#include <X11/Xlib.h>

namespace nuv::test {
namespace {

class StandInTrayHost {
public:
    StandInTrayHost() : display_(XOpenDisplay(nullptr)) {}
    ~StandInTrayHost() {
        Stop();
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // Owns "_NET_SYSTEM_TRAY_S0" and announces it with the MANAGER message on the root window.
    void Start() {
        const Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(display_, selection, window_, CurrentTime);
        XEvent manager{};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = root;
        manager.xclient.message_type = XInternAtom(display_, "MANAGER", False);
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = static_cast<long>(selection);
        manager.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(display_, root, False, StructureNotifyMask, &manager);
        XSync(display_, False);
    }

    // The host ends: its window and with it the selection go.
    void Stop() {
        if (!window_) return;
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        window_ = 0;
    }

private:
    Display* display_;
    Window window_ = 0;
};

TEST(TrayAvailability, TheIconNoticesATrayHostStartingAndEnding) {
    if (!g_haveDisplay)
        GTEST_SKIP() << "Xvfb is not installed; the notification area is not tested";
    int changes = 0;
    SystemTrayIcon tray([](int) {}, [](int) {}, 50);
    tray.SetAvailabilityHandler([&] { ++changes; });
    if (tray.IsAvailable()) GTEST_SKIP() << "a notification area is already there";
    StandInTrayHost host;
    ASSERT_TRUE(host.ok());

    const auto waitForChanges = [&](int count) {
        QDeadlineTimer deadline(5000);
        while (changes < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return changes == count;
    };
    host.Start();
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_TRUE(tray.IsAvailable());
    // The host lives a moment, as a panel does. Qt watches it for its end from the first look;
    // that watch has to reach the server even though this program sends nothing else.
    QDeadlineTimer settled(300);
    while (!settled.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    host.Stop();
    ASSERT_TRUE(waitForChanges(2));
    EXPECT_FALSE(tray.IsAvailable());
}

}  // namespace
}  // namespace nuv::test
