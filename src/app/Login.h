#pragma once

#include <QString>

namespace nuv {

class CTarvoClientDlg;
class LoginView;

// The login window's logic (dialog 129, "누브존 - 로그인"). It lives for one modal run, reads
// and writes the main window's members, and reaches its widgets only through LoginView.
class Login {
public:
    Login(CTarvoClientDlg& main, LoginView& view);

    // Opening the window: line test, product list, panes, saved login, product and protocol.
    void OnInitDialog();
    // A click or selection change of a control, by identifier.
    void OnCommand(int id);
    // The tab control: the selection is about to change, then it has changed.
    void OnTabSelChanging();
    void OnTabSelChanged();
    // Esc or the close box.
    void OnCancel();

    void OnProductChange();
    void OnProtocolRadio(int id);
    void OnSaveBox();
    void OnLineCheck();
    void OnOptions();
    void OnLogin();

    QString IdText;
    QString PasswordText;

private:
    // One login attempt; true when the old connection was ended and the attempt should start
    // over.
    bool TryLogin();
    void OpenPage(const QString& path);

    CTarvoClientDlg& main_;
    LoginView& view_;
};

}  // namespace nuv
