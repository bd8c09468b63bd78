#pragma once

#include <QObject>
#include <QVariant>

#include "platform/LinkChangeWatch.h"

class QDBusMessage;

namespace nuv {

// The machine waking from sleep, from logind's PrepareForSleep signal on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS where it is set). Going to sleep asks for nothing; waking asks for
// one check.
class SleepWatch final : public QObject, public LinkChangeWatch {
    Q_OBJECT

public:
    bool Start(std::function<void()> onChange) override;

private slots:
    void OnPrepareForSleep(const QDBusMessage& message);

private:
    std::function<void()> onChange_;
    bool started_ = false;
};

// Whether PrepareForSleep's arguments say that the machine woke up: exactly one boolean,
// false. Anything else is not believed.
bool IsWakeUp(const QVariantList& arguments);

}  // namespace nuv
