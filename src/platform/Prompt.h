#pragma once

#include <QString>

namespace nuv {

// Message boxes. The program shows them with QMessageBox; tests script the answers.
enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No, Retry };

struct PromptRequest {
    QString text;
    QString caption;  // empty: the program's name
    PromptIcon icon = PromptIcon::None;
    PromptButtons buttons = PromptButtons::Ok;
    bool systemModal = false;
};

class Prompt {
public:
    virtual ~Prompt() = default;
    virtual PromptAnswer Show(const PromptRequest& request) = 0;

    // An application message box: the program's name as caption, OK only.
    void Notify(const QString& text) { Show({text, {}, PromptIcon::None, PromptButtons::Ok, false}); }
};

// Notices of the service: caption "안내메세지", system-modal.
inline PromptRequest ServiceNotice(const QString& text, PromptIcon icon,
                                   PromptButtons buttons = PromptButtons::Ok) {
    return {text, QStringLiteral("안내메세지"), icon, buttons, true};
}

}  // namespace nuv
