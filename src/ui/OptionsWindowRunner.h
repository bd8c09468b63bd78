#pragma once

#include "app/ClientView.h"

namespace nuv {

class CTarvoClientDlg;

// Runs the options window ("옵션 설정") modally with its logic `CManageOption` for the main
// window object, over the window the subscriber is looking at: the login window when it is in
// front, else the main window.
class OptionsWindowRunner final : public OptionsWindowHost {
public:
    OptionsWindowRunner() = default;

    // Set once, after the main window object exists.
    void SetClient(CTarvoClientDlg* client) { client_ = client; }

    void Run() override;

private:
    CTarvoClientDlg* client_ = nullptr;
    bool running_ = false;
};

}  // namespace nuv
