#pragma once

#include <QDialog>
#include <functional>

#include "app/ClientView.h"

namespace nuv {

// Shows the login window ("누브존 - 로그인") modally. Closing it ends the program the way the
// login window's end confirmation does, through `onEndProgram`.
class LoginWindowRunner final : public LoginWindowHost {
public:
    explicit LoginWindowRunner(std::function<void()> onEndProgram)
        : onEndProgram_(std::move(onEndProgram)) {}
    void Run() override;
    bool IsShown() const override { return shown_ != nullptr; }
    void Restore() override;
    void Close() override;

private:
    std::function<void()> onEndProgram_;
    QDialog* shown_ = nullptr;
};

}  // namespace nuv
