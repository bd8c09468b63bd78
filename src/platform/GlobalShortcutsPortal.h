#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <utility>

#include "platform/GlobalShortcuts.h"

class QDBusMessage;

namespace nuv {

// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts on the
// session bus): a session is created, one shortcut is bound in it, and the portal's Activated
// signal for that session is the key press. Each step answers through a Request object's
// Response signal. Every answer is checked for its shape; one that does not fit counts as a
// refusal, never as a bound shortcut.
class GlobalShortcutsPortal final : public QObject, public GlobalShortcuts {
    Q_OBJECT

public:
    // `appId`: the desktop entry's name without ".desktop"; portals ask programs that run
    // outside a sandbox to register it before anything else.
    GlobalShortcutsPortal(QDBusConnection bus, QString appId);
    ~GlobalShortcutsPortal() override;

    bool IsAvailable() override;
    void Bind(const QString& id, const QString& description,
              const QString& preferredTrigger) override;
    void Unbind() override;
    // The portal answered that the shortcut is bound; presses count from here on.
    bool IsBound() const { return step_ == Step::Bound; }

private slots:
    void OnResponse(const QDBusMessage& message);
    void OnActivated(const QDBusMessage& message);

private:
    enum class Step { Idle, CreatingSession, Binding, Bound };

    void Subscribe();
    void RegisterAppId();
    void BindInSession();
    // Calls a portal method that answers through a Request; false when the call failed.
    bool StartRequest(const QString& method, const QVariantList& arguments, const QString& token);
    // The request path a token gives for this connection, so its Response cannot be missed.
    QString RequestPath(const QString& token) const;
    QString NextToken();
    void Fail();

    QDBusConnection bus_;
    QString appId_;
    bool subscribed_ = false;
    bool registered_ = false;
    Step step_ = Step::Idle;
    QString request_;  // the request whose Response is awaited
    QString session_;
    QString shortcutId_;
    QString description_;
    QString trigger_;
    quint32 tokens_ = 0;
};

// A Request's Response: 0 success, 1 cancelled by the user, 2 ended otherwise.
struct PortalResponse {
    quint32 code = 2;
    QVariantMap results;
};

// The portal's answers taken apart; nullopt (or empty) for anything of another shape.
std::optional<quint32> ParsePortalVersion(const QVariantList& arguments);
std::optional<PortalResponse> ParsePortalResponse(const QVariantList& arguments);
// CreateSession's session handle: a string, as portals send it, or an object path.
QString SessionHandleOf(const QVariantMap& results);
// The shortcut ids of BindShortcuts' "shortcuts" result (a(sa{sv})).
std::optional<QStringList> BoundShortcutIds(const QVariantMap& results);
// Activated's session handle and shortcut id.
std::optional<std::pair<QString, QString>> ParseActivation(const QVariantList& arguments);

}  // namespace nuv
