#pragma once

#include <QDir>
#include <QStringList>

#include "support/TestSupport.h"
#include "update/PublisherKeys.h"

namespace nuv::test {

// The publisher's key pair and a stranger's, made once for the whole test program.
struct SigningKeys {
    KeyPair publisher;
    KeyPair stranger;
    // Root's own folder of the keys, which the programs of a test build may be told to take
    // as their trust folder (NUV_TEST_TRUST_FOLDER); the publisher's key there is
    // "publisher.pub.pem".
    QString folder;

    static const SigningKeys& Get() {
        static TempFolder folder;
        static const SigningKeys keys{MakeEd25519Key(folder.path(), "publisher"),
                                      MakeEd25519Key(folder.path(), "stranger"), folder.path()};
        return keys;
    }

    // The detached signature of `content` by `key`, as served beside a file.
    static QByteArray Sign(const KeyPair& key, const QByteArray& content) {
        TempFolder work;
        WriteBytes(work.file("content"), content);
        SignFile(key, work.file("content"), work.file("content.sig"));
        return ReadBytes(work.file("content.sig"));
    }
};

// The names in a folder, sorted: shows leftovers of a run at a glance.
inline QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace nuv::test
