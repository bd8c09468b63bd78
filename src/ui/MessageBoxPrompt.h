#pragma once

#include "platform/Prompt.h"

namespace nuv {

// Message boxes as QMessageBox. Without a display nobody could answer a box, so on the
// offscreen platform the text goes to standard error and the box's default button answers.
class MessageBoxPrompt final : public Prompt {
public:
    explicit MessageBoxPrompt(QString programName) : programName_(std::move(programName)) {}
    PromptAnswer Show(const PromptRequest& request) override;

    static PromptAnswer DefaultAnswer(PromptButtons buttons);

private:
    QString programName_;
};

}  // namespace nuv
