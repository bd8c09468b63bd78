#include "platform/DesktopNotifications.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace nuv {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kCallTimeoutMs = 5000;
constexpr qint32 kServerDecidesExpiry = -1;

}  // namespace

std::optional<quint32> ParseNotificationId(const QVariantList& arguments) {
    if (arguments.size() != 1 || arguments[0].metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    return arguments[0].toUInt();
}

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString appName,
                                           QString desktopEntry)
    : bus_(std::move(bus)), appName_(std::move(appName)), desktopEntry_(std::move(desktopEntry)) {}

void DesktopNotifications::Show(const QString& summary, const QString& body) {
    if (!bus_.isConnected()) return;
    // The id of the one on its way is not known yet; sending now would make a second bubble.
    if (sending_) {
        waiting_ = std::make_pair(summary, body);
        return;
    }
    Send(summary, body);
}

void DesktopNotifications::Send(const QString& summary, const QString& body) {
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry_}};
    notify << appName_ << id_ << QString() << summary << body << QStringList() << hints
           << kServerDecidesExpiry;
    sending_ = bus_.callWithCallback(notify, this, SLOT(OnReply(QDBusMessage)),
                                     SLOT(OnError(QDBusError)), kCallTimeoutMs);
}

void DesktopNotifications::OnReply(const QDBusMessage& reply) {
    // A strange answer keeps the old id: the next one may make a new bubble, nothing worse.
    if (const std::optional<quint32> id = ParseNotificationId(reply.arguments())) id_ = *id;
    SendWaiting();
}

void DesktopNotifications::OnError(const QDBusError&) {
    // No notification service (or it failed): the texts are in the window and the log anyway.
    SendWaiting();
}

void DesktopNotifications::SendWaiting() {
    sending_ = false;
    if (!waiting_) return;
    const auto [summary, body] = *waiting_;
    waiting_.reset();
    Send(summary, body);
}

}  // namespace nuv
