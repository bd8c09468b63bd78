#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <functional>
#include <map>

#include "app/ClientView.h"

namespace nuv {

// The global IP-switch hot key as a key grab on the X11 root window: Alt with the key, also
// while Caps Lock or Num Lock is on. Where the display is not X11 (Wayland, offscreen) or
// another program holds the same grab, registration fails and the caller says so.
class X11HotKeys final : public HotKeyService, public QAbstractNativeEventFilter {
public:
    explicit X11HotKeys(std::function<void(int id)> onHotKey);
    ~X11HotKeys() override;

    int AddAtom(const QString& name) override;
    bool Register(int id, int virtualKey) override;
    void Unregister(int id) override;
    // Only on an X11 display.
    bool IsSupported() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The X key symbol for a Windows virtual-key code (letters, digits, F1 to F12), or 0.
    static unsigned long KeySymForVirtualKey(int virtualKey);

private:
    std::function<void(int)> onHotKey_;
    QHash<QString, int> atoms_;
    std::map<int, unsigned> keycodes_;  // hot key id → grabbed key code
};

}  // namespace nuv
