/*
 * Runs a private D-Bus session bus and starts python-dbusmock processes on it, so that tests can
 * watch and drive desktop services. The constructor checks for the needed programs and starts the
 * bus; any failure leaves a reason in whyNot_, which makes ready() false and StartMock refuse.
 * StartMock launches a template and waits until its bus name has an owner. After that, the query
 * and press methods go through Call, which shares one named connection with the code under test.
 */
#include "support/PrivateDesktopBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <atomic>

#include "support/PrivateSessionBus.h"

namespace nuv::test {
namespace {

// dbusmock lives in the system's Python; a Python of another installation may not have it.
const QString kPython = QStringLiteral("/usr/bin/python3");

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalTest = QStringLiteral("org.nuv.PortalTest");

}  // namespace

PrivateDesktopBus::PrivateDesktopBus() {
    static std::atomic<int> buses{0};
    // Qt keeps bus connections in a process-wide table by name, so each object needs its own name
    // or two buses would end up sharing one connection.
    connectionName_ = QStringLiteral("nuv-private-desktop-bus-%1").arg(++buses);
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        whyNot_ = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    QProcess probe;
    // Importing the module with the interpreter that later runs the mocks is the real test of
    // whether they can start. A Python that cannot be launched also ends up here, since
    // waitForFinished then returns false.
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0) {
        whyNot_ = QStringLiteral("python3-dbusmock is not installed");
        return;
    }
    address_ = StartPermissiveSessionBus(bus_, folder_.path(), whyNot_);
}

PrivateDesktopBus::~PrivateDesktopBus() {
    // Ends things in reverse order of their making: the connection, then the mocks, then the bus
    // they are connected to.
    QDBusConnection::disconnectFromBus(connectionName_);
    for (auto& mock : mocks_) EndProcess(*mock);
    EndProcess(bus_);
}

QDBusConnection PrivateDesktopBus::Connection() const {
    // For a name that is already connected Qt returns the existing connection, so repeated calls
    // share one and its unique name.
    return QDBusConnection::connectToBus(address_, connectionName_);
}

bool PrivateDesktopBus::StartMock(const QString& mockTemplate, const QString& busName,
                                  const QJsonObject& parameters) {
    if (!ready()) return false;
    auto mock = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any inherited address; without it the mock would look for the machine's own session
    // bus and claim its name there.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    mock->setProcessEnvironment(environment);
    // The mock's errors show up in the test's output, while its standard output is thrown away.
    mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mock->setStandardOutputFile(QProcess::nullDevice());
    mock->start(kPython,
                {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                 mockTemplate, QStringLiteral("-p"),
                 QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))});
    if (!mock->waitForStarted(5000)) return false;
    // Stored before the wait, so that the destructor ends the process even if its name never
    // appears.
    mocks_.push_back(std::move(mock));
    QDBusConnectionInterface* names = Connection().interface();
    const QDeadlineTimer deadline(20000);
    // A started process is not yet a usable service, so the bus is asked every 50 ms, for up to 20
    // s, whether the name has an owner.
    while (!deadline.hasExpired()) {
        if (names && names->isServiceRegistered(busName)) return true;
        if (mocks_.back()->state() == QProcess::NotRunning) return false;
        QThread::msleep(50);
    }
    return false;
}

bool PrivateDesktopBus::StartNotificationService() {
    return StartMock(QStringLiteral("notification_daemon"), kNotifications, {});
}

bool PrivateDesktopBus::StartShortcutsPortal(const QJsonObject& parameters) {
    // The template option of dbusmock takes the path of a Python file as well as the name of a
    // built-in template. The path is joined from string literals at compile time, which is why
    // NUV_SOURCE_DIR must be a literal.
    return StartMock(QStringLiteral(NUV_SOURCE_DIR "/tests/support/shortcuts_portal.py"), kPortal,
                     parameters);
}

QDBusMessage PrivateDesktopBus::Call(const QString& service, const QString& path,
                                     const QString& interface, const QString& method,
                                     const QVariantList& arguments) const {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    // Blocks for up to 10 s. A failure comes back as an error message object, so callers that care
    // must look at its type.
    return Connection().call(call, QDBus::Block, 10000);
}

QList<QVariantList> PrivateDesktopBus::NotifyCalls() const {
    const QDBusMessage reply =
        Call(kNotifications, QStringLiteral("/org/freedesktop/Notifications"),
             QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetMethodCalls"),
             {QStringLiteral("Notify")});
    QList<QVariantList> calls;
    // An error reply gives an empty list, just as a service that got no calls does.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return calls;
    // a(tav): the time of each call and its arguments.
    const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
    // Reading advances through the argument, so the begin and end calls must follow its signature
    // exactly. The time is read although it is not kept, because it stands before the arguments in
    // each structure.
    list.beginArray();
    while (!list.atEnd()) {
        qulonglong time = 0;
        QVariantList arguments;
        list.beginStructure();
        list >> time >> arguments;
        list.endStructure();
        calls << arguments;
    }
    list.endArray();
    return calls;
}

QStringList PrivateDesktopBus::PortalCalls() const {
    const QDBusMessage reply = Call(kPortal, kPortalPath, kPortalTest, QStringLiteral("Calls"));
    return reply.arguments().value(0).toStringList();
}

void PrivateDesktopBus::Press(const QString& id) const {
    // The reply is not looked at, but waiting for it lets the portal handle the press before the
    // test goes on.
    Call(kPortal, kPortalPath, kPortalTest, QStringLiteral("Press"), {id});
}

void PrivateDesktopBus::PressElsewhere(const QString& id) const {
    Call(kPortal, kPortalPath, kPortalTest, QStringLiteral("PressElsewhere"), {id});
}

}  // namespace nuv::test
