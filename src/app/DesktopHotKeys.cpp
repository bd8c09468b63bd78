/*
 * Routes the IP-switch hot key to one of two sources. Register tries the key grab first, except on
 * Wayland, and falls back to the portal, whose presses and refusals arrive through the two
 * handlers the constructor installs. portalHotKey_ ties these together: it holds the id while the
 * portal has the key, and a press or refusal that comes while it is empty is ignored.
 */
#include "app/DesktopHotKeys.h"

#include "platform/GlobalShortcuts.h"

namespace nuv {
namespace {

constexpr int kFirstFunctionKey = 0x70;  // F1
constexpr int kLastFunctionKey = 0x7B;   // F12

}  // namespace

const QString DesktopHotKeys::kShortcutId = QStringLiteral("switch-ip");
const QString DesktopHotKeys::kShortcutDescription = QStringLiteral("누브존 IP전환");

bool IsWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland" ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Takes a Windows-style virtual key: 'K' gives "ALT+k", and 0x74 gives 0x74 - 0x70 + 1 = 5, so
// "ALT+F5".
QString PreferredTrigger(int vk) {
    QString key;
    if (vk >= 'A' && vk <= 'Z')
        key = QChar(vk).toLower();
    else if (vk >= '0' && vk <= '9')
        key = QChar(vk);
    else if (vk >= kFirstFunctionKey && vk <= kLastFunctionKey)
        key = QStringLiteral("F%1").arg(vk - kFirstFunctionKey + 1);
    return key.isEmpty() ? QString() : QStringLiteral("ALT+") + key;
}

DesktopHotKeys::DesktopHotKeys(HotKeyService& keyGrab, GlobalShortcuts* portal, bool waylandSession,
                               std::function<void(int id)> onHotKey,
                               std::function<void()> onRefused)
    : keyGrab_(keyGrab),
      portal_(portal),
      wayland_(waylandSession),
      onHotKey_(std::move(onHotKey)),
      onRefused_(std::move(onRefused)) {
    if (!portal_) return;
    portal_->SetHandlers(
        [this](const QString& shortcut) {
            if (shortcut == kShortcutId && portalHotKey_ && onHotKey_) onHotKey_(*portalHotKey_);
        },
        [this] {
            if (!portalHotKey_) return;
            portalHotKey_.reset();
            // A refusal during Register is its result; only a later one needs telling.
            if (!binding_ && onRefused_) onRefused_();
        });
}

bool DesktopHotKeys::Register(int id, int virtualKey) {
    Unregister(id);
    if (!wayland_ && keyGrab_.Register(id, virtualKey)) return true;
    if (!portal_ || !portal_->IsAvailable()) return false;
    // The portal's answer comes later; a refusal then is reported through onRefused.
    portalHotKey_ = id;
    // Set only while Bind runs: a refusal from inside that call clears portalHotKey_ without
    // calling onRefused_, and Register then returns false.
    binding_ = true;
    portal_->Bind(kShortcutId, kShortcutDescription, PreferredTrigger(virtualKey));
    binding_ = false;
    return portalHotKey_.has_value();
}

void DesktopHotKeys::Unregister(int id) {
    keyGrab_.Unregister(id);
    // An empty optional equals no id, and the id is set only after portal_ was found non-null, so
    // the dereference below needs no check.
    if (portalHotKey_ == id) {
        portalHotKey_.reset();
        portal_->Unbind();
    }
}

bool DesktopHotKeys::IsSupported() {
    return (!wayland_ && keyGrab_.IsSupported()) || (portal_ && portal_->IsAvailable());
}

}  // namespace nuv
