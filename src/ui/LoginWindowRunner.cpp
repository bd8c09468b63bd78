#include "ui/LoginWindowRunner.h"

#include "app/CTarvoClientDlg.h"
#include "app/Login.h"
#include "ui/LoginWindow.h"

namespace nuv {

void LoginWindowRunner::Run() {
    // One login window at a time; a window that has ended but not yet returned from its modal
    // run gives way to the new one.
    if (!client_ || (shown_ && !shown_->Ended())) return;
    LoginWindow* const outerWindow = shown_;
    Login* const outerLogin = client_->shell.LoginWindow;
    LoginWindow window(boards_);
    Login login(*client_, window);
    window.SetCommandHandler([&login](int id) { login.OnCommand(id); });
    window.SetCancelHandler([&login] { login.OnCancel(); });
    window.SetTabHandlers([&login] { login.OnTabSelChanging(); },
                          [&login] { login.OnTabSelChanged(); });
    client_->shell.SetLoginWindow(&login);
    shown_ = &window;
    login.OnInitDialog();
    // The opening can already have ended the window (an exit during its message box).
    if (!window.Ended()) window.exec();
    shown_ = outerWindow;
    client_->shell.SetLoginWindow(outerLogin);
}

void LoginWindowRunner::Restore() {
    if (!shown_) return;
    shown_->setWindowState(shown_->windowState() & ~Qt::WindowMinimized);
    shown_->show();
    shown_->raise();
    shown_->activateWindow();
}

void LoginWindowRunner::Close() {
    if (!shown_) return;
    shown_->DestroyPanes();
    shown_->EndDialog();
}

}  // namespace nuv
