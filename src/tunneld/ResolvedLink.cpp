#include "tunneld/ResolvedLink.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDebug>

namespace nuv::tunneld::resolved {
namespace {

const QString kService = QStringLiteral("org.freedesktop.resolve1");
const QString kPath = QStringLiteral("/org/freedesktop/resolve1");
const QString kManager = QStringLiteral("org.freedesktop.resolve1.Manager");

// One server of SetLinkDNS: (iay) address family and the address's bytes.
struct LinkServer {
    qint32 family = 0;
    QByteArray address;
};

// One domain of SetLinkDomains: (sb) name and whether it only routes lookups.
struct LinkDomain {
    QString name;
    bool routingOnly = false;
};

QDBusArgument& operator<<(QDBusArgument& out, const LinkServer& server) {
    out.beginStructure();
    out << server.family << server.address;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, LinkServer& server) {
    in.beginStructure();
    in >> server.family >> server.address;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const LinkDomain& domain) {
    out.beginStructure();
    out << domain.name << domain.routingOnly;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, LinkDomain& domain) {
    in.beginStructure();
    in >> domain.name >> domain.routingOnly;
    in.endStructure();
    return in;
}

}  // namespace
}  // namespace nuv::tunneld::resolved

Q_DECLARE_METATYPE(nuv::tunneld::resolved::LinkServer)
Q_DECLARE_METATYPE(nuv::tunneld::resolved::LinkDomain)

namespace nuv::tunneld::resolved {
namespace {

void RegisterTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<LinkServer>();
        qDBusRegisterMetaType<QList<LinkServer>>();
        qDBusRegisterMetaType<LinkDomain>();
        qDBusRegisterMetaType<QList<LinkDomain>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// "net:[inode]", the same text for every process in one network namespace; empty when the
// process cannot be looked at.
QString NetworkNamespaceOf(const QString& process) {
    const QByteArray path = QStringLiteral("/proc/%1/ns/net").arg(process).toLatin1();
    char target[64] = {};
    const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
    return n > 0 ? QString::fromLatin1(target, n) : QString();
}

bool Call(const QString& method, const QVariantList& arguments, QString* why) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kManager, method);
    message.setArguments(arguments);
    const QDBusMessage reply =
        QDBusConnection::systemBus().call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    *why = QStringLiteral("resolved %1: %2").arg(method, reply.errorMessage());
    return false;
}

}  // namespace

bool Answers(QString* why) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no system bus");
        return false;
    }
    // Asked of the bus itself, so that resolved is not started for the question.
    const auto askBus = [&bus](const char* method) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
        message.setArguments({kService});
        const QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0) : QVariant();
    };
    if (!askBus("NameHasOwner").toBool()) {
        *why = QStringLiteral("systemd-resolved is not running");
        return false;
    }
    // Seeing another process's namespace takes more rights than the system service keeps; that
    // service runs in the machine's own network, where resolved runs too, so only a namespace
    // that can be seen and differs rules resolved out.
    const QVariant pid = askBus("GetConnectionUnixProcessID");
    const QString theirs =
        pid.isValid() ? NetworkNamespaceOf(QString::number(pid.toUInt())) : QString();
    if (!theirs.isEmpty() && theirs != NetworkNamespaceOf(QStringLiteral("self"))) {
        *why = QStringLiteral("systemd-resolved runs in another network namespace");
        return false;
    }
    return true;
}

bool ConfigureLink(int interfaceIndex, const QStringList& resolvers, QString* why) {
    RegisterTypes();
    QList<LinkServer> servers;
    for (const QString& resolver : resolvers) {
        const QByteArray text = resolver.toLatin1();
        in_addr v4{};
        in6_addr v6{};
        if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
            servers.append({AF_INET, QByteArray(reinterpret_cast<const char*>(&v4), sizeof v4)});
        else if (::inet_pton(AF_INET6, text.constData(), &v6) == 1)
            servers.append({AF_INET6, QByteArray(reinterpret_cast<const char*>(&v6), sizeof v6)});
    }
    const QVariant index = QVariant::fromValue(qint32(interfaceIndex));
    // "~." routes every name to this link; the default route makes it the link that answers
    // names no other link claims.
    const QList<LinkDomain> everything{{QStringLiteral("."), true}};
    if (Call(QStringLiteral("SetLinkDNS"), {index, QVariant::fromValue(servers)}, why) &&
        Call(QStringLiteral("SetLinkDomains"), {index, QVariant::fromValue(everything)}, why) &&
        Call(QStringLiteral("SetLinkDefaultRoute"), {index, QVariant::fromValue(true)}, why))
        return true;
    RevertLink(interfaceIndex);
    return false;
}

void RevertLink(int interfaceIndex) {
    QString why;
    if (!Call(QStringLiteral("RevertLink"), {QVariant::fromValue(qint32(interfaceIndex))}, &why))
        qInfo("dns: %s (the link may be gone with its settings)", qPrintable(why));
}

}  // namespace nuv::tunneld::resolved
