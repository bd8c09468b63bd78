/*
 * Collects the settings and file paths of a configuration folder into one Deployment. Each path is
 * checked for trust before anything is read from it, the folder first. The first refusal ends the
 * load with only `problem` set, so a caller gets a complete deployment or none.
 */
#include "tunneld/Deployment.h"

#include <QFileInfo>

#include "platform/DeployConfig.h"
#include "platform/TcpConnectionReset.h"
#include "platform/TrustedPath.h"

namespace nuv::tunneld {

DeploymentLoad LoadDeployment(const QString& folder, DeploymentUse use) {
    DeploymentLoad load;
    if (auto problem = UntrustedReason(folder, PathKind::Folder)) {
        load.problem = *problem;
        return load;
    }
    Deployment d;
    d.folder = folder;
    d.config = folder + QStringLiteral("/client.ovpn");
    d.ca = folder + QStringLiteral("/ca.crt");
    d.cert = folder + QStringLiteral("/cl1.crt");
    d.key = folder + QStringLiteral("/cl1.key");
    // With Settings the four paths are still filled in, but they have not been checked.
    if (use == DeploymentUse::OpenVpn) {
        for (const QString& file : {d.config, d.ca, d.cert, d.key}) {
            if (auto problem = UntrustedReason(file, PathKind::File)) {
                load.problem = *problem;
                return load;
            }
        }
    }
    const QString ini = folder + QStringLiteral("/deploy.ini");
    // exists() follows links and is false for a dangling one. The link test sends that case to the
    // trust check instead of treating it as a missing file with defaults.
    if (QFileInfo(ini).exists() || QFileInfo(ini).isSymLink()) {
        if (auto problem = UntrustedReason(ini, PathKind::File)) {
            load.problem = *problem;
            return load;
        }
        const DeployConfig config = DeployConfig::Load(ini);
        d.openVpnPort = config.OpenVpnPort;
        d.openVpnPing = config.Keepalive > 0;
        d.siteAddresses =
            SiteAddressList(config.SiteAddresses1) + SiteAddressList(config.SiteAddresses2);
        d.preSharedKey = config.L2tpPreSharedKey;
        d.webHost = config.WebHost;
        d.reportHost = config.ReportHost;
        d.reportPort = config.ReportPort;
        d.sessionPort = config.SessionPort;
    }
    // Tested outside the block above, so it covers the default port as well as a configured one.
    if (d.openVpnPort < 1 || d.openVpnPort > 65535) {
        load.problem =
            QStringLiteral("%1: OpenVpnPort %2 is not a port").arg(ini).arg(d.openVpnPort);
        return load;
    }
    load.deployment = std::move(d);
    return load;
}

}  // namespace nuv::tunneld
