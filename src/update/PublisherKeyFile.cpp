/*
 * Works out where the publisher's key file must lie and loads it only after its location and then
 * its ownership have passed.
 */
#include "update/PublisherKeyFile.h"

#include <QDir>

#include "platform/TrustedPath.h"
#include "update/PublisherSignature.h"

namespace nuv {

QString PublisherKeyFile::TrustFolder() {
#ifdef NUV_TEST_HOOKS
    const QString forTests = qEnvironmentVariable("NUV_TEST_TRUST_FOLDER");
    if (!forTests.isEmpty()) return QDir::cleanPath(forTests);
#endif
    return QStringLiteral("/etc/nuvclient");
}

QString PublisherKeyFile::PathFor(const QString& configured) {
    const QString name = configured.isEmpty() ? QStringLiteral("publisher.pem") : configured;
    // An absolute name replaces the folder, and cleaning resolves "..": "../x.pem" becomes
    // "/etc/x.pem", which Load's folder test then refuses.
    return QDir::cleanPath(QDir(TrustFolder()).absoluteFilePath(name));
}

PublisherSignature PublisherKeyFile::Load(const QString& configured, QString* refusal) {
    const QString path = PathFor(configured);
    const auto refuse = [&](const QString& why) {
        if (refusal) *refusal = why;
        return PublisherSignature();
    };
    // The added slash keeps out sibling folders that share the prefix, such as "/etc/nuvclient2".
    if (!path.startsWith(TrustFolder() + u'/'))
        return refuse(QStringLiteral("%1 is not in %2").arg(path, TrustFolder()));
    if (const auto why = UntrustedReason(path, PathKind::File)) return refuse(*why);
    PublisherSignature key = PublisherSignature::FromPemFile(path);
    if (!key.HasKey()) return refuse(QStringLiteral("%1 holds no Ed25519 public key").arg(path));
    return key;
}

}  // namespace nuv
