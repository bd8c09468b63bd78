#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace nuv::tunneld {

// What the service takes from its configuration folder: the deployment's OpenVPN files and the
// settings of deploy.ini it needs. Read for every request that needs them, so an
// administrator's change counts at the next tunnel, and checked every time.
struct Deployment {
    QString folder;
    QString config;  // client.ovpn
    QString ca;      // ca.crt
    QString cert;    // cl1.crt
    QString key;     // cl1.key
    int openVpnPort = 80;
    bool openVpnPing = true;  // deploy.ini's Keepalive: OpenVPN notices a silent server
    QList<quint32> siteAddresses;  // both site groups, network order
    QString preSharedKey;          // the L2TP pre-shared key; never logged
    // The hosts the leak guard keeps open, as deploy.ini names them.
    QString webHost = QStringLiteral("www.nuvzone.example");
    QString reportHost = QStringLiteral("report.nuvzone.example");
    int reportPort = 18000;
    int sessionPort = 10010;
};

struct DeploymentLoad {
    std::optional<Deployment> deployment;
    QString problem;  // which file was refused and why
};

enum class DeploymentUse { Settings, OpenVpn };

// The folder and deploy.ini (when there is one; its keys have defaults) must be trusted; for
// OpenVPN, the four OpenVPN files too.
DeploymentLoad LoadDeployment(const QString& folder, DeploymentUse use);

}  // namespace nuv::tunneld
