#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

// Ed25519 key pairs made at test time with the openssl command line, so the signatures the
// tests check come from a different implementation than the one under test.
namespace nuv::test {

inline void RunOpenssl(const QStringList& arguments) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    ASSERT_TRUE(openssl.waitForFinished(30000)) << "openssl did not finish";
    ASSERT_EQ(openssl.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
}

struct KeyPair {
    QString privateKey;
    QString publicKey;
};

// "<folder>/<name>.pem" and "<folder>/<name>.pub.pem".
inline KeyPair MakeEd25519Key(const QString& folder, const QString& name) {
    KeyPair pair{folder + u'/' + name + QStringLiteral(".pem"),
                 folder + u'/' + name + QStringLiteral(".pub.pem")};
    RunOpenssl({"genpkey", "-algorithm", "ed25519", "-out", pair.privateKey});
    RunOpenssl({"pkey", "-in", pair.privateKey, "-pubout", "-out", pair.publicKey});
    return pair;
}

// A detached signature of `file`, 64 raw bytes, written to `signature`.
inline void SignFile(const KeyPair& key, const QString& file, const QString& signature) {
    RunOpenssl(
        {"pkeyutl", "-sign", "-rawin", "-inkey", key.privateKey, "-in", file, "-out", signature});
}

}  // namespace nuv::test
