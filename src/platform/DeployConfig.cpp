#include "platform/DeployConfig.h"

#include <QDir>
#include <QFileInfo>

#include "platform/IniFile.h"
#include "platform/InstallFolder.h"

namespace nuv {

DeployConfig DeployConfig::Load(const QString& path) {
    const IniFile ini(path);
    const QString section = QStringLiteral("Deploy");
    DeployConfig c;
    auto text = [&](const char* key, QString& member) {
        member = ini.ReadString(section, QString::fromLatin1(key), member);
    };
    auto number = [&](const char* key, int& member) {
        member = ini.ReadInt(section, QString::fromLatin1(key), member);
    };
    text("WebHost", c.WebHost);
    text("ReportHost", c.ReportHost);
    number("ReportPort", c.ReportPort);
    number("SessionPort", c.SessionPort);
    number("OpenVpnPort", c.OpenVpnPort);
    text("CaFile", c.CaFile);
    text("KeyPhrase", c.KeyPhrase);
    text("L2tpPreSharedKey", c.L2tpPreSharedKey);
    text("SiteAddresses1", c.SiteAddresses1);
    text("SiteAddresses2", c.SiteAddresses2);
    text("PublisherKey", c.PublisherKey);
    number("Keepalive", c.Keepalive);
    number("WatchSleep", c.WatchSleep);
    number("WatchNetwork", c.WatchNetwork);
    text("IpEchoUrl", c.IpEchoUrl);
    // A relative CaFile lies beside deploy.ini (the install folder), not in whatever folder the
    // program happened to be started from. PublisherKey stays as written: it names a file of
    // root's configuration folder (PublisherKeyFile), never one beside deploy.ini.
    if (!c.CaFile.isEmpty()) c.CaFile = QFileInfo(path).absoluteDir().absoluteFilePath(c.CaFile);
    return c;
}

DeployConfig DeployConfig::LoadFromInstallFolder() {
    return Load(InstallPath(QStringLiteral("deploy.ini")));
}

}  // namespace nuv
