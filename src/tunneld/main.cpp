// nuvclient-tunneld: runs NuvClient's tunnels for root and the members of one group.
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cstdio>

#include "platform/TerminationSignals.h"
#include "tunneld/ListeningSocket.h"
#include "tunneld/ServiceOptions.h"
#include "tunneld/TunnelService.h"

using namespace nuv::tunneld;

namespace {

// No process holds this group id, the kernel's "no id" value.
constexpr gid_t kNoGroup = static_cast<gid_t>(-1);

std::optional<gid_t> AllowedGroup(const ServiceOptions& options) {
    if (options.groupId) return options.groupId;
    const QByteArray name = options.groupName.toLocal8Bit();
    if (const group* entry = ::getgrnam(name.constData())) return entry->gr_gid;
    return std::nullopt;
}

int Fail(const QString& why) {
    std::fprintf(stderr, "nuvclient-tunneld: %s\n", qPrintable(why));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const ParsedOptions parsed = ParseServiceOptions(app.arguments());
    if (parsed.help) {
        std::fputs(qPrintable(ServiceUsage()), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "nuvclient-tunneld: %s\n%s", qPrintable(parsed.problem),
                     qPrintable(ServiceUsage()));
        return 2;
    }
    const ServiceOptions& options = *parsed.options;
    if (::geteuid() != 0) return Fail(QStringLiteral("runs as root only"));
    std::optional<gid_t> group = AllowedGroup(options);
    // The one peer of a child service is the root client that made the socket pair: a
    // machine without the package's group still serves it, and no group member at all.
    if (!group && options.connectionFd) group = kNoGroup;
    if (!group) return Fail(QStringLiteral("no group %1").arg(options.groupName));
    // A peer that goes away while an answer is being written must not end the service.
    ::signal(SIGPIPE, SIG_IGN);

    TunnelService service(options, *group);
    bool stopping = false;
    const auto quitWhenQuiet = [&] {
        if (service.IsQuiet()) app.quit();
    };
    nuv::TerminationSignals termination([&] {
        stopping = true;
        service.Shutdown();
        quitWhenQuiet();
        // The tunnel's program is killed after its grace; this only bounds a stuck end.
        QTimer::singleShot(3000, &app, &QCoreApplication::quit);
    });

    if (options.connectionFd) {
        // One connection, made by a client running as root; the service ends with it.
        auto* socket = new QLocalSocket;
        if (!socket->setSocketDescriptor(*options.connectionFd))
            return Fail(QStringLiteral("descriptor %1 is not a connected socket")
                            .arg(*options.connectionFd));
        QObject::connect(&service, &TunnelService::BecameQuiet, &app, &QCoreApplication::quit);
        service.Accept(socket);
        if (service.IsQuiet()) return 0;
        return app.exec();
    }

    QString why;
    const std::optional<int> fd = options.listenPath.isEmpty()
                                      ? SocketFromSystemd(&why)
                                      : ListenOn(options.listenPath, *group, &why);
    if (!fd) return Fail(why);
    QLocalServer server;
    if (!server.listen(*fd)) return Fail(QStringLiteral("cannot serve the socket"));
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            socket->setParent(nullptr);
            service.Accept(socket);
        }
    });
    QObject::connect(&service, &TunnelService::BecameQuiet, &app, [&] {
        if (stopping) app.quit();
    });
    qInfo("serving; members of group %u may ask", *group);
    return app.exec();
}
