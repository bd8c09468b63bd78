#include "tunnel/ChildTunnelService.h"

#include "platform/TrustedPath.h"
#include "tunnel/PppdDial.h"
#include "tunnel/ViciClient.h"

namespace nuv {
namespace {

constexpr char kServiceProgram[] = "nuvclient-tunneld";

struct ProgramOption {
    const char* option;
    const char* variable;  // nullptr: no override
    QString fallback;
};

}  // namespace

ChildServiceDecision DecideChildService(const QString& serviceFolder, const QString& installFolder,
                                        const QProcessEnvironment& environment) {
    ChildServiceDecision decision;
    const QString program = serviceFolder + u'/' + QLatin1String(kServiceProgram);
    if (auto problem = UntrustedReason(program, PathKind::Program)) {
        decision.problem = *problem;
        return decision;
    }

    const PppdPrograms defaults;
    const ProgramOption options[] = {
        {"--openvpn", nullptr, installFolder + QStringLiteral("/nuv_openvpn")},
        {"--pppd", "NUV_PPPD", defaults.pppd},
        {"--pptp", "NUV_PPTP", defaults.pptp},
        {"--xl2tpd", "NUV_XL2TPD", defaults.xl2tpd},
    };
    ChildServiceCommand command;
    command.program = program;
    command.arguments = {QStringLiteral("--connection-fd"), QStringLiteral("3"),
                         QStringLiteral("--config-folder"), installFolder};
    for (const ProgramOption& o : options) {
        QString path = o.fallback;
        if (o.variable) {
            const QString chosen = environment.value(QLatin1String(o.variable));
            if (!chosen.isEmpty() && !UntrustedReason(chosen, PathKind::Program))
                path = chosen;
            else if (!chosen.isEmpty())
                decision.ignored << chosen;
        }
        if (UntrustedReason(path, PathKind::Program)) {
            decision.ignored << path;
            continue;
        }
        command.arguments << QLatin1String(o.option) << path;
    }
    // strongSwan's socket, checked as the service checks it before it hands over the key.
    QString vici = defaults.viciSocket;
    const QString chosenVici = environment.value(QStringLiteral("NUV_VICI_SOCKET"));
    if (!chosenVici.isEmpty() && !UntrustedViciSocket(chosenVici))
        vici = chosenVici;
    else if (!chosenVici.isEmpty())
        decision.ignored << chosenVici;
    if (UntrustedViciSocket(vici))
        decision.ignored << vici;
    else
        command.arguments << QStringLiteral("--vici-socket") << vici;
    // A child runs where its root client runs, usually the machine that builds and tests: it
    // guards the network only when a test or the demo says so from inside a namespace it made.
    if (environment.value(QStringLiteral("NUV_GUARD_NETWORK")) == QLatin1String("yes"))
        command.arguments << QStringLiteral("--guard-network") << QStringLiteral("yes");
    decision.command = std::move(command);
    return decision;
}

}  // namespace nuv
