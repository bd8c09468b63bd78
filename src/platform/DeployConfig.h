#pragma once

#include <QString>

namespace nuv {

// Deployment settings: "deploy.ini" in the install folder, section [Deploy]. The installer
// (or a test) writes it; the programs only read it, once at start.
struct DeployConfig {
    QString WebHost = QStringLiteral("www.nuvzone.example");  // may carry ":port"
    QString ReportHost = QStringLiteral("report.nuvzone.example");
    int ReportPort = 18000;
    int SessionPort = 10010;
    int OpenVpnPort = 80;
    QString CaFile;  // extra trusted certificate authorities (PEM), added to the system store
    QString KeyPhrase = QStringLiteral("KZQ");  // the password vault's key phrase
    QString L2tpPreSharedKey;
    QString SiteAddresses1;  // four addresses, comma-separated
    QString SiteAddresses2;  // one address
    // The Ed25519 public key (PEM) that downloaded programs are signed with: a file in
    // /etc/nuvclient, by name ("publisher.pem" when empty) or absolute path.
    QString PublisherKey;
    // How soon a dead link is noticed (0 turns each off, to compare with the client without):
    // keepalive probes on the session connection (and, in the tunnel service's deploy.ini,
    // OpenVPN's pings); a check of session and tunnel after the machine wakes up; the same
    // check when the default route moves to another link or its link comes back.
    int Keepalive = 1;
    int WatchSleep = 1;
    int WatchNetwork = 1;
    // An https address that answers a GET with the caller's IPv4 address as text: asked
    // through the tunnel after each switch to show what the Internet sees. Empty: never asked.
    QString IpEchoUrl;

    // Reads `path`; every missing key keeps its built-in default. A relative CaFile becomes a
    // path in the folder of `path`.
    static DeployConfig Load(const QString& path);
    // "deploy.ini" of the install folder.
    static DeployConfig LoadFromInstallFolder();
};

}  // namespace nuv
