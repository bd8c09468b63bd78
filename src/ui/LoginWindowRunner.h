#pragma once

#include "app/ClientView.h"
#include "ui/BoardPane.h"

namespace nuv {

class CTarvoClientDlg;
class LoginWindow;

// Runs the login window ("누브존 - 로그인") modally with its logic `Login` for the main window
// object. The window ends itself: on a started tunnel, or on the confirmed cancel, which ends
// the program through the main window.
class LoginWindowRunner final : public LoginWindowHost {
public:
    LoginWindowRunner() = default;

    // Both are set once, after the main window object and the web facilities exist.
    void SetClient(CTarvoClientDlg* client) { client_ = client; }
    void SetBoardSource(BoardSource boards) { boards_ = std::move(boards); }

    void Run() override;
    bool IsShown() const override { return shown_ != nullptr; }
    void Restore() override;
    void Close() override;

private:
    CTarvoClientDlg* client_ = nullptr;
    BoardSource boards_;
    LoginWindow* shown_ = nullptr;
};

}  // namespace nuv
