#pragma once

#include <QString>

namespace nuv {

class PublisherSignature;

// The trust anchor of updates: the publisher's public key, read only from a file of root's
// configuration folder /etc/nuvclient that root owns and no one else may write, every folder on
// the way included. The install folder belongs to the subscriber (and to whatever runs as the
// subscriber), so a key there would prove nothing.
class PublisherKeyFile {
public:
    // The folder the key must lie in. Test builds let NUV_TEST_TRUST_FOLDER name another one,
    // which still has to pass the same ownership checks; optimised builds have no such hook.
    static QString TrustFolder();
    // deploy.ini's PublisherKey: a name in the trust folder ("publisher.pem" when not set), or
    // an absolute path, which must lie in the trust folder.
    static QString PathFor(const QString& configured);
    // The key, or a signature that accepts nothing with `refusal` saying why.
    static PublisherSignature Load(const QString& configured, QString* refusal = nullptr);
};

}  // namespace nuv
