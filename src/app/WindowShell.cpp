/*
 * Drives the tray icon, the main window's visibility, the hot key and the logon entry through the
 * services it was given. Each tray change passes through ModifyTray, which remembers icon and tip
 * so that a change of the blocked state alone can redraw them. The hot key's atom must exist
 * before a registration, since that uses its id.
 */
#include "app/WindowShell.h"

#include "app/AutostartEntries.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"

namespace nuv {
namespace {

constexpr qsizetype kMaxTrayTip = 127;
const QString kTipDisconnected = QStringLiteral("누브존 서비스에 연결되어 있지 않습니다.");
const QString kTipConnected = QStringLiteral("누브존 서비스에 연결되었습니다.");
const QString kInternetBlocked = QStringLiteral("인터넷 차단 중");

}  // namespace

void WindowShell::AddTray() {
    trayIcon_ = ids::kDisconnectedIcon;
    trayTip_ = kTipDisconnected;
    s_.tray->Add(ids::kDisconnectedIcon, kTipDisconnected);
}

void WindowShell::RemoveTray() {
    // Zero marks the icon as gone, so a later ShowInternetBlocked changes the window's note but
    // leaves the tray alone.
    trayIcon_ = 0;
    s_.tray->Remove();
}

void WindowShell::UpdateTrayState(bool tunnelConnected, bool internetBlocked) {
    // Goes first: ModifyTray reads the flag set here when it builds the tip.
    SetBlockedNote(internetBlocked);
    ModifyTray(tunnelConnected ? ids::kConnectedIcon : ids::kDisconnectedIcon,
               tunnelConnected ? kTipConnected : kTipDisconnected);
}

void WindowShell::ModifyTray(int iconId, const QString& tip) {
    trayIcon_ = iconId;
    // Kept without the blocked line, or each redraw would append it again.
    trayTip_ = tip;
    const QString shown = internetBlocked_ ? tip + u'\n' + kInternetBlocked : tip;
    // The cut takes the end, so the blocked line suffers first: with its 8 characters and the line
    // break, it fits whole after a tip of up to 118.
    s_.tray->Modify(iconId, shown.left(kMaxTrayTip));
}

void WindowShell::ShowInternetBlocked(bool blocked) {
    if (SetBlockedNote(blocked) && trayIcon_ != 0) ModifyTray(trayIcon_, trayTip_);
}

bool WindowShell::SetBlockedNote(bool blocked) {
    if (blocked == internetBlocked_) return false;
    internetBlocked_ = blocked;
    s_.view->SetText(ids::kInternetBlockedText, blocked ? kInternetBlocked : QString());
    return true;
}

void WindowShell::ShowMainWindow() {
    mainWindowShown_ = true;
    s_.view->ShowWindow(true);
    s_.view->CenterOnScreen();
}

void WindowShell::AddHotKeyAtom() {
    hotKeyId_ = s_.hotKeys->AddAtom(QStringLiteral("NUVChangeHotKey"));
}

bool WindowShell::ReRegisterHotKey(bool useHotKey, int hotKey) {
    s_.hotKeys->Unregister(hotKeyId_);
    // With the key switched off nothing is registered, which counts as success and clears an
    // earlier failure.
    hotKeyFailed_ = useHotKey && !s_.hotKeys->Register(hotKeyId_, hotKey);
    return !hotKeyFailed_;
}

bool WindowShell::HotKeyUsable() const {
    return !hotKeyFailed_ && s_.hotKeys->IsSupported();
}

void WindowShell::UnregisterHotKey() {
    s_.hotKeys->Unregister(hotKeyId_);
}

bool WindowShell::MigrateLegacyStartEntry() {
    // An older release started the client through its own autostart entry; it becomes the
    // logon entry once, and a client that already has the logon entry is left alone.
    if (!s_.autostart || !s_.autostart->RemoveLegacyRunEntry()) return false;
    RegisterLogonTask();
    return true;
}

void WindowShell::RegisterLogonTask() {
    if (!s_.autostart) return;
    s_.autostart->RegisterLogonTask(
        QStringLiteral("Nuv_Logon_Start"), s_.installFolder + QStringLiteral("/NuvClient"),
        QStringLiteral("boot"), QStringLiteral("Nuv"), QStringLiteral("누브존 윈도우 로그온 시작"));
}

void WindowShell::DeleteLogonTask() {
    if (s_.autostart) s_.autostart->DeleteLogonTask(QStringLiteral("Nuv_Logon_Start"));
}

}  // namespace nuv
