#pragma once

#include <QString>
#include <initializer_list>
#include <variant>

#include "platform/Clock.h"
#include "platform/Prompt.h"

namespace nuv {

// One argument of a log line's place-holders: %c takes a one-byte character, %d a 32-bit
// integer, %s a text.
class LogArgument {
public:
    // Implicit, so that callers write WriteLog(text, {address, count}).
    LogArgument(char c) : value_(c) {}
    LogArgument(int number) : value_(number) {}
    LogArgument(QString text) : value_(std::move(text)) {}
    LogArgument(const char* utf8) : value_(QString::fromUtf8(utf8)) {}

    // The text that replaces %c, %d or %s (`conversion` is 'c', 'd' or 's'). An argument of
    // another kind is converted the way the C formatting functions would treat it where that
    // is safe (%d of a character is its code, %c of a number its low byte); a text under %c
    // or %d formats as empty or 0.
    QString Format(char conversion) const;

private:
    std::variant<char, int, QString> value_;
};

// The trace of the program's main events, one file per local calendar day in the "log"
// folder of the install folder, named after the program and the date (NuvClient20261215.txt).
// Lines are in code page 949 and end with CR LF; each is on disk when WriteLog returns, so the
// trace survives a crash. People read it; the program never reads it back, rotates or deletes it.
class DailyLog {
public:
    DailyLog(QString installFolder, QString programName, const Clock& clock, Prompt& prompt);
    ~DailyLog();
    DailyLog(const DailyLog&) = delete;
    DailyLog& operator=(const DailyLog&) = delete;

    // Appends "[YYYY-MM-DD HH:MM:SS]\t" and the text, with %c, %d and %s replaced by the next
    // argument in turn (a missing argument formats as empty or 0; an argument's own text is
    // taken literally). Any other "%x", and a "%" at the end, is dropped. CR LF is added unless
    // the line already holds one. A line that cannot be written is lost after the message box
    // "Cannot Open Log!!"; the next line tries again.
    void WriteLog(const QString& text, std::initializer_list<LogArgument> args = {});

    // Today's file as WriteLog would name it, for the viewer; nothing is created.
    QString TodayLogPath() const;

    // Closes the open file, if any (program exit). Lines are never held back, so nothing is
    // lost by closing.
    void Close();

private:
    QString LogFolder() const;
    QString FileNameFor(const QDateTime& local) const;
    // The open file is today's when this returns true, reopened after a date change.
    bool EnsureFileFor(const QDateTime& local);
    bool OpenLogFile(const QString& name);

    QString installFolder_;
    QString programName_;
    const Clock& clock_;
    Prompt& prompt_;
    int fd_ = -1;
    QString openName_;  // file name (without folder) of fd_
};

}  // namespace nuv
