#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace nuv {

// The wall clock, behind an interface so that day changes and timers can be tested.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00 UTC.
    virtual qint64 NowUtcSeconds() const = 0;
    // The local date and time.
    virtual QDateTime NowLocal() const = 0;
};

class SystemClock final : public Clock {
public:
    qint64 NowUtcSeconds() const override { return QDateTime::currentSecsSinceEpoch(); }
    QDateTime NowLocal() const override { return QDateTime::currentDateTime(); }
};

}  // namespace nuv
