#include "ui/X11HotKeys.h"

#include <QGuiApplication>
#include <cstdlib>

// Xlib's macros (Bool, Status, ...) clash with Qt's headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace nuv {
namespace {

// Lock modifiers that must not stop the hot key: none, Caps Lock, Num Lock, both.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// The X11 interface only while it has a live X connection: the offscreen platform offers the
// interface without one, and Xlib and xcb calls on a null display crash.
QNativeInterface::QX11Application* X11() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->display() && x11->connection() ? x11 : nullptr;
}

xcb_window_t RootOf(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// A round trip, so the server has carried out our ungrabs before anyone else asks for the key.
void Sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

X11HotKeys::X11HotKeys(std::function<void(int)> onHotKey) : onHotKey_(std::move(onHotKey)) {
    if (qGuiApp) qGuiApp->installNativeEventFilter(this);
}

X11HotKeys::~X11HotKeys() {
    while (!keycodes_.empty()) Unregister(keycodes_.begin()->first);
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

int X11HotKeys::AddAtom(const QString& name) {
    // Identifiers start where Windows' string atoms do, so they never collide with 0.
    auto it = atoms_.find(name);
    if (it == atoms_.end()) it = atoms_.insert(name, 0xC000 + static_cast<int>(atoms_.size()));
    return *it;
}

bool X11HotKeys::IsSupported() { return X11() != nullptr; }

unsigned long X11HotKeys::KeySymForVirtualKey(int vk) {
    if (vk >= 'A' && vk <= 'Z') return XK_a + static_cast<unsigned long>(vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + static_cast<unsigned long>(vk - '0');
    if (vk >= 0x70 && vk <= 0x7B) return XK_F1 + static_cast<unsigned long>(vk - 0x70);
    return 0;
}

bool X11HotKeys::Register(int id, int virtualKey) {
    Unregister(id);
    auto* x11 = X11();
    const unsigned long keysym = KeySymForVirtualKey(virtualKey);
    if (!x11 || keysym == 0) return false;
    const auto keycode = static_cast<xcb_keycode_t>(XKeysymToKeycode(x11->display(), keysym));
    if (keycode == 0) return false;

    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = RootOf(connection);
    bool ok = true;
    for (uint16_t locks : kLockVariants) {
        auto cookie = xcb_grab_key_checked(connection, 1, root, XCB_MOD_MASK_1 | locks, keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);  // BadAccess: another program holds this key
            ok = false;
        }
    }
    if (!ok) {
        for (uint16_t locks : kLockVariants)
            xcb_ungrab_key(connection, keycode, root, XCB_MOD_MASK_1 | locks);
        Sync(connection);
        return false;
    }
    keycodes_[id] = keycode;
    return true;
}

void X11HotKeys::Unregister(int id) {
    auto it = keycodes_.find(id);
    if (it == keycodes_.end()) return;
    if (auto* x11 = X11()) {
        xcb_connection_t* connection = x11->connection();
        for (uint16_t locks : kLockVariants)
            xcb_ungrab_key(connection, static_cast<xcb_keycode_t>(it->second), RootOf(connection),
                           XCB_MOD_MASK_1 | locks);
        Sync(connection);
    }
    keycodes_.erase(it);
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || keycodes_.empty()) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS) return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (!(press->state & XCB_MOD_MASK_1)) return false;
    for (const auto& [id, keycode] : keycodes_) {
        if (press->detail == keycode) {
            onHotKey_(id);
            return true;
        }
    }
    return false;
}

}  // namespace nuv
