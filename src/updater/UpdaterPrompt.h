#pragma once

#include "platform/Prompt.h"

namespace nuv {

// NuvUpdate's message boxes. The web client shows its errors from the update thread, and
// widgets live on the window's thread only, so a box asked for on another thread is shown
// on the window's thread while the asking thread waits for the answer. On the offscreen
// platform the text goes to standard error and the default (first) button answers.
class UpdaterPrompt final : public Prompt {
public:
    explicit UpdaterPrompt(QString programName) : programName_(std::move(programName)) {}
    PromptAnswer Show(const PromptRequest& request) override;

private:
    PromptAnswer ShowHere(const PromptRequest& request) const;

    QString programName_;
};

}  // namespace nuv
