#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/ClientView.h"

namespace nuv {

class GlobalShortcuts;

// The IP-switch hot key on any Linux desktop: the X11 key grab where the session is X11; the
// desktop's global-shortcuts portal where the session is Wayland (a grab there would only
// see keys typed into X11 windows) or where the grab fails. A press through the portal is the
// hot key's press, so it switches by the same rule.
class DesktopHotKeys final : public HotKeyService {
public:
    // `onRefused`: the portal refused a shortcut it had first taken on (the subscriber said no
    // in its dialog, or its answer made no sense).
    DesktopHotKeys(HotKeyService& keyGrab, GlobalShortcuts* portal, bool waylandSession,
                   std::function<void(int id)> onHotKey, std::function<void()> onRefused);

    int AddAtom(const QString& name) override { return keyGrab_.AddAtom(name); }
    bool Register(int id, int virtualKey) override;
    void Unregister(int id) override;
    bool IsSupported() override;

    // The portal's name of the action and its text in the desktop's shortcut settings.
    static const QString kShortcutId;
    static const QString kShortcutDescription;

private:
    HotKeyService& keyGrab_;
    GlobalShortcuts* portal_;
    bool wayland_;
    std::function<void(int)> onHotKey_;
    std::function<void()> onRefused_;
    std::optional<int> portalHotKey_;  // the hot key the portal holds
    bool binding_ = false;
};

// Whether this session is a Wayland one (XDG_SESSION_TYPE, or a Wayland display in reach).
bool IsWaylandSession();

// Alt with a key as the desktop's shortcuts portal writes a trigger ("ALT+k", "ALT+5",
// "ALT+F1"); empty for a key it has no name for.
QString PreferredTrigger(int virtualKey);

}  // namespace nuv
