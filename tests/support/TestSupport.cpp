/*
 * Holds file and hex helpers, a checked temporary folder and a scripted replacement for message
 * boxes. The prompt records each request, then takes the next queued answer or, with none left,
 * one that fits the buttons, so code under test never waits for a user.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace nuv::test {

// A file that cannot be opened reads as empty, so callers can poll files that do not exist yet.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& data) {
    QFile file(path);
    // A failed assertion leaves only this function; the caller goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(data);
}

QByteArray FromHex(const char* hex) { return QByteArray::fromHex(QByteArray(hex)); }

TempFolder::TempFolder() { EXPECT_TRUE(dir_.isValid()); }

PromptAnswer ScriptedPrompt::Show(const PromptRequest& request) {
    shown.push_back(request);
    if (!answers_.empty()) {
        PromptAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    switch (request.buttons) {
        case PromptButtons::YesNo:
        case PromptButtons::YesNoCancel: return PromptAnswer::Yes;
        case PromptButtons::RetryCancel: return PromptAnswer::Retry;
        default: return PromptAnswer::Ok;
    }
}

QStringList ScriptedPrompt::texts() const {
    QStringList out;
    for (const auto& r : shown) out << r.text;
    return out;
}

}  // namespace nuv::test
