/*
 * Keeps the firewall table in step with one owning connection and the state of its tunnel. The
 * calls for switching, server and tunnel changes each update part of input_, and Reload() turns
 * the whole of it into a script that replaces the table. While owner_ is null the server and
 * tunnel calls only record what they learn, so a later Switch() starts from current facts.
 */
#include "tunneld/LeakGuard.h"

#include <QDebug>

#include "platform/TrustedPath.h"
#include "tunneld/Deployment.h"
#include "tunneld/GuardHosts.h"

namespace nuv::tunneld {

using tunnelproto::AnswerCode;

// loader_ takes the nft path from setup_, which works because setup_ is declared, and so
// initialised, before it.
LeakGuard::LeakGuard(Setup setup) : setup_(std::move(setup)), loader_(setup_.nft) {
    input_.serviceUid = setup_.serviceUid;
}

LeakGuard::Outcome LeakGuard::Switch(ServiceConnection* from, const tunnelproto::Guard& request) {
    // The owner itself may ask again: that looks the hosts up anew, takes the new allowLan and
    // replaces the table.
    if (owner_ && owner_ != from)
        return {AnswerCode::Busy, QStringLiteral("the guard belongs to another connection")};
    if (!request.enable) {
        if (owner_) Drop();
        return {AnswerCode::Ok, QStringLiteral("guard off")};
    }
    if (!setup_.mayGuardHere) {
        qWarning("guard refused: this service was told the network is not its to guard");
        return {AnswerCode::GuardNotHere,
                QStringLiteral("this service does not guard this network")};
    }
    if (auto problem = UntrustedReason(setup_.nft, PathKind::Program))
        return {AnswerCode::GuardFailed, *problem};
    const DeploymentLoad load = LoadDeployment(setup_.configFolder, DeploymentUse::Settings);
    if (!load.deployment) return {AnswerCode::ConfigurationRefused, load.problem};
    // Looked up now, while names still resolve outside any tunnel; a re-login later reaches
    // the same addresses with the tunnel down.
    const GuardHosts hosts = DeploymentHosts(load.deployment->webHost, load.deployment->reportHost,
                                             load.deployment->reportPort);
    Log(hosts.ignored);
    deploymentHosts_ = hosts.endpoints;
    QStringList ignored;
    input_.resolvers = ResolversFrom(setup_.resolverFiles, &ignored);
    Log(ignored);
    input_.allowLan = request.allowLan;
    // sessionServer_ may already be filled by an AllowTunnelServer() call made while the guard was
    // off.
    input_.serviceHosts = deploymentHosts_ + sessionServer_;

    // On failure the earlier value returns: null after a first attempt, so IsOn() stays false, or
    // the same connection after a repeated one, which then still owns the guard.
    ServiceConnection* previous = owner_;
    owner_ = from;
    QString why;
    if (!Reload(&why)) {
        owner_ = previous;
        return {AnswerCode::GuardFailed, why};
    }
    qInfo("guard on (local network %s)", request.allowLan ? "allowed" : "blocked");
    return {AnswerCode::Ok, QStringLiteral("guard on")};
}

void LeakGuard::ConnectionClosed(ServiceConnection* connection) {
    if (connection != owner_) return;
    qInfo("the guard's connection closed; the guard goes");
    Drop();
}

bool LeakGuard::AllowTunnelServer(const QString& server,
                                  const QList<std::pair<GuardTransport, quint16>>& paths,
                                  int sessionPort, QString* why) {
    const GuardHosts tunnel = ResolveGuardHost(server, paths);
    Log(tunnel.ignored);
    input_.tunnelServer = tunnel.endpoints;
    // The session talks to the tunnel server beside the tunnel, as the subscriber's program.
    sessionServer_.clear();
    // The range is tested before the cast to 16 bits, which would turn 65537 into port 1. Outside
    // the range no session path is opened.
    if (sessionPort >= 1 && sessionPort <= 65535)
        sessionServer_ =
            ResolveGuardHost(server, {{GuardTransport::Tcp, quint16(sessionPort)}}).endpoints;
    input_.serviceHosts = deploymentHosts_ + sessionServer_;
    if (!owner_) return true;
    return Reload(why);
}

void LeakGuard::TunnelUp(const QString& device) {
    input_.tunnelDevice = device;
    if (!owner_) return;
    if (device.isEmpty()) qWarning("guard: the tunnel's device is unknown; nothing goes through");
    QString why;
    if (!Reload(&why))
        qWarning("guard: the tunnel device could not be let through: %s", qPrintable(why));
}

void LeakGuard::TunnelGone() {
    // An empty name means the rules already lack a device, so a repeated call costs no reload.
    if (input_.tunnelDevice.isEmpty()) return;
    input_.tunnelDevice.clear();
    if (!owner_) return;
    QString why;
    if (!Reload(&why))
        qWarning("guard: could not close the gone tunnel's device: %s", qPrintable(why));
}

// Ownership is not checked, so this also removes a table left by an earlier process. owner_ is
// cleared before the early return, so IsOn() turns false even where the tables are left alone.
void LeakGuard::Drop() {
    owner_ = nullptr;
    if (!setup_.mayGuardHere) return;  // never touch the tables of a network not ours
    QString why;
    if (!loader_.Remove(&why)) qWarning("guard: %s", qPrintable(why));
}

bool LeakGuard::Reload(QString* why) {
    const LeakGuardScript script = BuildLeakGuardScript(input_);
    Log(script.ignored);
    if (!loader_.Load(script.text, why)) {
        qWarning("guard: %s", qPrintable(*why));
        return false;
    }
    return true;
}

void LeakGuard::Log(const QStringList& ignored) const {
    for (const QString& line : ignored) qWarning("guard: ignored %s", qPrintable(line));
}

}  // namespace nuv::tunneld
