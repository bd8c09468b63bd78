#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>
#include <utility>

#include "platform/DesktopNotifier.h"

class QDBusError;
class QDBusMessage;

namespace nuv {

// Notifications through the desktop's notification service (org.freedesktop.Notifications
// on the session bus). Each notification replaces the one before by passing its id. The call
// does not wait: while one is on its way, a newer text waits for its id and only the newest
// of those is sent.
class DesktopNotifications final : public QObject, public DesktopNotifier {
    Q_OBJECT

public:
    // `appName` is shown by the desktop; `desktopEntry` (the entry's name without ".desktop")
    // lets it find the program's icon and settings.
    DesktopNotifications(QDBusConnection bus, QString appName, QString desktopEntry);

    void Show(const QString& summary, const QString& body) override;

private slots:
    void OnReply(const QDBusMessage& reply);
    void OnError(const QDBusError& error);

private:
    void Send(const QString& summary, const QString& body);
    void SendWaiting();

    QDBusConnection bus_;
    QString appName_;
    QString desktopEntry_;
    quint32 id_ = 0;  // the notification shown last; 0 before the first
    bool sending_ = false;
    std::optional<std::pair<QString, QString>> waiting_;  // summary and body
};

// The id in Notify's answer; nullopt for an answer of another shape.
std::optional<quint32> ParseNotificationId(const QVariantList& arguments);

}  // namespace nuv
