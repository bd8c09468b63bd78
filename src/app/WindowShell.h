#pragma once

#include <QString>

#include "app/ClientServices.h"

namespace nuv {

class Login;

// The main window's shell: the tray icon and its tip, the window shown after a login, the
// hot key's registration and the logon entry. Only this object writes HotKeyId and
// LoginWindow; it never waits or asks the subscriber anything.
class WindowShell {
public:
    explicit WindowShell(const ClientServices& services) : s_(services) {}
    WindowShell(const WindowShell&) = delete;
    WindowShell& operator=(const WindowShell&) = delete;

    const int& HotKeyId{hotKeyId_};
    Login* const& LoginWindow{loginWindow_};  // the login window while it is shown

    // The login window that is shown now; a nested one gives the outer one back when it ends.
    void SetLoginWindow(Login* login) { loginWindow_ = login; }

    void AddTray();
    void RemoveTray();
    void UpdateTrayState(bool tunnelConnected, bool internetBlocked);
    // The tray's tool tip, cut to the 127 characters the notification area shows.
    void ModifyTray(int iconId, const QString& tip);
    // Whether the leak guard blocks the Internet now: the window's note beside the connection
    // state, and a line after the tray's tip.
    void ShowInternetBlocked(bool blocked);

    // Shown by a login: from here until the next trip to the login window it is the
    // subscriber's window.
    void ShowMainWindow();
    void LeaveMainWindow() { mainWindowShown_ = false; }
    bool MainWindowShown() const { return mainWindowShown_; }

    // The hot key's atom, made once at start-up.
    void AddHotKeyAtom();
    // False when Alt + hotKey was wanted and could not be registered.
    bool ReRegisterHotKey(bool useHotKey, int hotKey);
    // The desktop took the hot key back later (its shortcuts portal refused it).
    void MarkHotKeyRefused() { hotKeyFailed_ = true; }
    // False where the desktop has no global key for this program or the last registration
    // failed: the subscriber then binds the command line's switch in the desktop's settings.
    bool HotKeyUsable() const;
    void UnregisterHotKey();
    bool IsHotKey(int id) const { return id == hotKeyId_; }

    void RegisterLogonTask();
    void DeleteLogonTask();
    // True when an older release's autostart entry was found and became the logon entry.
    bool MigrateLegacyStartEntry();

private:
    // The window's note; true when it changed.
    bool SetBlockedNote(bool blocked);

    const ClientServices& s_;
    int hotKeyId_ = 0;
    Login* loginWindow_ = nullptr;
    bool mainWindowShown_ = false;
    bool hotKeyFailed_ = false;
    bool internetBlocked_ = false;
    // The tray's icon and tip as its owner last gave them, before the blocked line.
    int trayIcon_ = 0;
    QString trayTip_;
};

}  // namespace nuv
