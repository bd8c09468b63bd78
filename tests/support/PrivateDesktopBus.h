#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

#include "support/TestSupport.h"

namespace nuv::test {

// A session bus of the test's own with python-dbusmock services of the desktop on it: the
// notification service (dbusmock's own template) or the global-shortcuts portal
// (tests/support/shortcuts_portal.py). The machine's own session bus is never reached; the
// bus and the mocks end with the object.
//
//   PrivateDesktopBus bus;
//   if (!bus.ready()) GTEST_SKIP() << bus.whyNot().toStdString();
//   ASSERT_TRUE(bus.StartNotificationService());
//   DesktopNotifications notices(bus.Connection(), ...);
class PrivateDesktopBus {
public:
    PrivateDesktopBus();
    ~PrivateDesktopBus();
    PrivateDesktopBus(const PrivateDesktopBus&) = delete;
    PrivateDesktopBus& operator=(const PrivateDesktopBus&) = delete;

    bool ready() const { return whyNot_.isEmpty(); }
    QString whyNot() const { return whyNot_; }
    QString address() const { return address_; }
    // A connection to the bus for the code under test (its own unique name).
    QDBusConnection Connection() const;

    bool StartNotificationService();
    // `parameters` as the template documents them.
    bool StartShortcutsPortal(const QJsonObject& parameters = {});

    // The notification service's Notify calls, each with its eight arguments.
    QList<QVariantList> NotifyCalls() const;
    // The portal's record of what it was asked, one line a call.
    QStringList PortalCalls() const;
    // The subscriber presses the portal's shortcut `id`, in the last session made or in
    // another program's.
    void Press(const QString& id) const;
    void PressElsewhere(const QString& id) const;

private:
    bool StartMock(const QString& mockTemplate, const QString& busName,
                   const QJsonObject& parameters);
    QDBusMessage Call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments = {}) const;

    TempFolder folder_;
    QString address_;
    QString connectionName_;
    QProcess bus_;
    std::vector<std::unique_ptr<QProcess>> mocks_;
    QString whyNot_;
};

}  // namespace nuv::test
