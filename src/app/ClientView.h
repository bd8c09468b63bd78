#pragma once

#include <QRect>
#include <QString>

namespace nuv {

class CellEditor;

// The main window as its logic sees it: controls by identifier, and the window itself.
// The program implements it with widgets; tests record what the logic asked for.
class ClientView {
public:
    virtual ~ClientView() = default;

    virtual void SetText(int id, const QString& text) = 0;
    virtual QString Text(int id) const = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual void Show(int id, bool visible) = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool IsChecked(int id) const = 0;
    // A slider: its range with a tick on every `tickStep`, and its position.
    virtual void SetSliderRange(int id, int minimum, int maximum, int tickStep) = 0;
    virtual void SetSliderPos(int id, int position) = 0;
    virtual int SliderPos(int id) const = 0;

    // Showing also brings a minimised window back.
    virtual void ShowWindow(bool visible) = 0;
    // Shows the window minimised, in the task bar: on a desktop without a notification area
    // the window's place when the subscriber puts it away.
    virtual void MinimizeWindow() = 0;
    // True while shown, minimised or not.
    virtual bool IsWindowVisible() const = 0;
    virtual void BringToForeground() = 0;
    // The window's caption ("누브존 - <ID>" after a login) and its placement in the middle of
    // the screen.
    virtual void SetCaption(const QString& caption) = 0;
    virtual void CenterOnScreen() = 0;
    // Closes the main window and ends the program's event loop.
    virtual void CloseWindow() = 0;
    // The window's outer frame and a control's rectangle, in screen coordinates.
    virtual QRect WindowFrame() const = 0;
    virtual QRect ControlScreenRect(int id) const = 0;
    // The tray menu's commands ("IP전환", "로그아웃", "종료") in the window's own menu, at its
    // menu button; the first two only when `connectedItemsEnabled`. The chosen item comes back
    // as a command of the window.
    virtual void ShowCommandMenu(bool connectedItemsEnabled) = 0;
};

// The memo pane on screen: a caption-less tool window beside the IP list with the memo list
// (control 1088) and its in-place editor (control 1041). It keeps the memo list scrolled in
// step with the IP list by itself.
class MemoPaneView {
public:
    virtual ~MemoPaneView() = default;
    virtual void ShowPanel(bool visible) = 0;
    // Moves and sizes the pane without activating it.
    virtual void Place(const QRect& screenRect) = 0;
    // The memo editor, for the memo list's edit setting.
    virtual CellEditor* MemoEditor() = 0;
};

// Runs the bad-IP report window ("불량IP신고") modally over the main window.
class ReportWindowHost {
public:
    virtual ~ReportWindowHost() = default;
    virtual void Run() = 0;
};

// The one notification-area icon.
class NotificationIcon {
public:
    virtual ~NotificationIcon() = default;
    // Whether the desktop has a notification area now. It can come and go while the program
    // runs (a tray host started or ended); the icon appears by itself once there is one.
    virtual bool IsAvailable() const = 0;
    virtual void Add(int iconId, const QString& tip) = 0;
    virtual void Modify(int iconId, const QString& tip) = 0;
    virtual void Remove() = 0;
    // The tray menu ("IP전환", "로그아웃", "종료") at the cursor; the first two only when
    // `connectedItemsEnabled`. The chosen item comes back as a command (OnCommand).
    virtual void ShowMenu(bool connectedItemsEnabled) = 0;
};

// The global IP-switch hot key: Alt with one key.
class HotKeyService {
public:
    virtual ~HotKeyService() = default;
    // A process-wide identifier for a name (the same name gives the same identifier).
    virtual int AddAtom(const QString& name) = 0;
    virtual bool Register(int id, int virtualKey) = 0;
    virtual void Unregister(int id) = 0;
    // Whether this desktop offers a global key to a program at all; where it does not, the
    // subscriber binds the command line's switch in the desktop's own keyboard settings.
    virtual bool IsSupported() { return true; }
};

// Runs the login window modally; the window reads and writes the main window's members.
class LoginWindowHost {
public:
    virtual ~LoginWindowHost() = default;
    virtual void Run() = 0;
    virtual bool IsShown() const = 0;
    // Brings a shown login window back from the task bar.
    virtual void Restore() = 0;
    // Ends a shown login window with the cancel result.
    virtual void Close() = 0;
};

// Runs the options window modally over whichever window is in front (the main window or the
// login window); the window reads and writes the main window's members.
class OptionsWindowHost {
public:
    virtual ~OptionsWindowHost() = default;
    virtual void Run() = 0;
};

}  // namespace nuv
