#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <ostream>
#include <vector>

#include "platform/Clock.h"
#include "platform/Prompt.h"

// Readable QString and QByteArray values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << "hex " << bytes.toHex(' ').toStdString(); }

namespace nuv::test {

QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& data);
QByteArray FromHex(const char* hex);

// A fresh folder for one test, removed afterwards.
class TempFolder {
public:
    TempFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), saved_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (wasSet_) qputenv(name_, saved_); else qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    QByteArray saved_;
    bool wasSet_;
};

// Records every message box and answers from a queue (OK, or the first button, when empty).
class ScriptedPrompt final : public Prompt {
public:
    PromptAnswer Show(const PromptRequest& request) override;
    void Answer(PromptAnswer answer) { answers_.push_back(answer); }
    std::vector<PromptRequest> shown;
    QStringList texts() const;

private:
    std::deque<PromptAnswer> answers_;
};

// A clock that stands still until the test moves it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime local = QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0)))
        : now_(std::move(local)) {}
    qint64 NowUtcSeconds() const override { return now_.toSecsSinceEpoch(); }
    QDateTime NowLocal() const override { return now_; }
    void Set(const QDateTime& local) { now_ = local; }
    void Advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

private:
    QDateTime now_;
};

}  // namespace nuv::test
