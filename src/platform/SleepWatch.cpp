#include "platform/SleepWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace nuv {

bool IsWakeUp(const QVariantList& arguments) {
    return arguments.size() == 1 && arguments.front().metaType().id() == QMetaType::Bool &&
           !arguments.front().toBool();
}

bool SleepWatch::Start(std::function<void()> onChange) {
    if (started_) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    onChange_ = std::move(onChange);
    started_ = bus.connect(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"),
                           QStringLiteral("PrepareForSleep"), this,
                           SLOT(OnPrepareForSleep(QDBusMessage)));
    return started_;
}

void SleepWatch::OnPrepareForSleep(const QDBusMessage& message) {
    if (IsWakeUp(message.arguments()) && onChange_) onChange_();
}

}  // namespace nuv
