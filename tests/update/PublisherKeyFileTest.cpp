/*
 * Checks which configured values lead the loader to a publisher key and which it turns down. Each
 * table row prepares a file, then one loop loads the configured value and expects either a key
 * with an empty refusal text, or no key with some text. The rows share one trust folder and one
 * install folder, so a file written by an earlier row is still there for the later ones.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "support/TestSupport.h"
#include "update/PublisherKeyFile.h"
#include "update/PublisherKeys.h"
#include "update/PublisherSignature.h"

namespace nuv::test {
namespace {

// The trust folder of these tests is a folder root made in /tmp, named through the test
// build's hook; the rules are those of /etc/nuvclient.
TEST(PublisherKeyFile, OnlyRootsUnwritableFileInTheTrustFolderIsTheKey) {
    // Files made here must belong to root to be accepted, and the row that gives a file to account
    // 65534 needs root's right to change owners.
    if (::geteuid() != 0) GTEST_SKIP() << "the trust folder must be root's";
    TempFolder trust;
    TempFolder install;
    ScopedEnvironment hook("NUV_TEST_TRUST_FOLDER", trust.path().toUtf8());
    const KeyPair key = MakeEd25519Key(trust.path(), "key");
    const QByteArray pem = ReadBytes(key.publicKey);
    const auto chmod = [](const QString& path, mode_t mode) {
        ::chmod(QFile::encodeName(path).constData(), mode);
    };
    const struct {
        const char* what;
        std::function<void()> prepare;
        QString configured;
        bool trusted;
    } cases[] = {
        {"by name", [] {}, "key.pub.pem", true},
        {"by its absolute path", [] {}, trust.file("key.pub.pem"), true},
        {"the default name", [&] { WriteBytes(trust.file("publisher.pem"), pem); }, QString(),
         true},
        {"in the install folder", [&] { WriteBytes(install.file("key.pem"), pem); },
         install.file("key.pem"), false},
        {"climbing out of the trust folder", [&] { WriteBytes(install.file("key.pem"), pem); },
         "../" + QDir(trust.path()).relativeFilePath(install.file("key.pem")), false},
        {"writable by the group",
         [&] {
             WriteBytes(trust.file("open.pem"), pem);
             // The mode is set after the write because chmod ignores the umask, while file
             // creation does not: a umask of 022 would turn 0664 into 0644.
             chmod(trust.file("open.pem"), 0664);
         },
         "open.pem", false},
        {"owned by another account",
         [&] {
             WriteBytes(trust.file("theirs.pem"), pem);
             // A failed ASSERT leaves this lambda but not the test, so the loop would still load
             // the file.
             ASSERT_EQ(
                 ::chown(QFile::encodeName(trust.file("theirs.pem")).constData(), 65534, 65534), 0);
         },
         "theirs.pem", false},
        {"a symbolic link to the key", [&] { QFile::link(key.publicKey, trust.file("link.pem")); },
         "link.pem", false},
        {"no key in the file", [&] { WriteBytes(trust.file("text.pem"), "text"); }, "text.pem",
         false},
        {"missing", [] {}, "missing.pem", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        QString refusal;
        const PublisherSignature loaded = PublisherKeyFile::Load(c.configured, &refusal);
        EXPECT_EQ(loaded.HasKey(), c.trusted) << refusal.toStdString();
        EXPECT_EQ(refusal.isEmpty(), c.trusted);
    }
    EXPECT_EQ(PublisherKeyFile::TrustFolder(), trust.path());
}

}  // namespace
}  // namespace nuv::test
