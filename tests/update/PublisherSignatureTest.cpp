/*
 * Checks detached Ed25519 signatures and the rule by which a file counts as a program. The suite
 * makes its keys once with the openssl tool, and each fixture test starts with a small program
 * file in a fresh folder and the publisher's signature over it. The tests then load a key file,
 * spoil one input at a time and expect false instead of an error. The IsProgramFile table stands
 * apart and needs no keys.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "update/PublisherKeys.h"
#include "update/PublisherSignature.h"

namespace nuv::test {
namespace {

class PublisherSignatureTest : public ::testing::Test {
protected:
    // Every key costs openssl runs, so the keys are made once per suite. They sit in static
    // members because the fixture object itself is rebuilt for each test.
    static void SetUpTestSuite() {
        keys_ = new TempFolder;
        publisher_ = MakeEd25519Key(keys_->path(), "publisher");
        stranger_ = MakeEd25519Key(keys_->path(), "stranger");
        RunOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                    keys_->file("rsa.pem")});
        RunOpenssl(
            {"pkey", "-in", keys_->file("rsa.pem"), "-pubout", "-out", keys_->file("rsa.pub.pem")});
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    void SetUp() override {
        // The literal is split because E is a hexadecimal digit: written in one piece, the escape
        // would go on as \x7fE and the ELF magic would be lost.
        WriteBytes(program(),
                   "\x7f"
                   "ELF the new client");
        // openssl reads the program from disk, so the file must be written before it is signed.
        SignFile(publisher_, program(), signature());
    }
    QString program() const { return work.file("NuvClient.tmp"); }
    QString signature() const { return work.file("NuvClient.tmp.sig"); }

    static TempFolder* keys_;
    static KeyPair publisher_;
    static KeyPair stranger_;
    TempFolder work;
};

TempFolder* PublisherSignatureTest::keys_ = nullptr;
KeyPair PublisherSignatureTest::publisher_;
KeyPair PublisherSignatureTest::stranger_;

TEST_F(PublisherSignatureTest, PublishersSignatureOverTheWholeFileVerifies) {
    const auto check = PublisherSignature::FromPemFile(publisher_.publicKey);
    ASSERT_TRUE(check.HasKey());
    EXPECT_EQ(ReadBytes(signature()).size(), 64);
    EXPECT_TRUE(check.VerifyFile(program(), signature()));
    EXPECT_TRUE(check.Verify(ReadBytes(program()), ReadBytes(signature())));
}

TEST_F(PublisherSignatureTest, AnythingButTheExactFileAndThePublishersSignatureFails) {
    const auto check = PublisherSignature::FromPemFile(publisher_.publicKey);
    const QByteArray data = ReadBytes(program());
    const QByteArray good = ReadBytes(signature());

    QByteArray changed = data;
    // Offset 10 is the "e" of "new"; flipping its lowest bit makes it "d". QByteArray detaches on
    // this write, so data keeps the signed content.
    changed[10] = char(changed[10] ^ 1);
    EXPECT_FALSE(check.Verify(changed, good));
    EXPECT_FALSE(check.Verify(data + '\n', good));
    QByteArray flipped = good;
    flipped[0] = char(flipped[0] ^ 0x80);
    EXPECT_FALSE(check.Verify(data, flipped));
    // The length must be exactly 64 bytes: 63, 65 and 0 are refused, even where the first 64 bytes
    // are the right signature.
    EXPECT_FALSE(check.Verify(data, good.left(63)));
    EXPECT_FALSE(check.Verify(data, good + '\n'));
    EXPECT_FALSE(check.Verify(data, QByteArray()));

    SignFile(stranger_, program(), work.file("stranger.sig"));
    EXPECT_FALSE(check.VerifyFile(program(), work.file("stranger.sig")));
    EXPECT_FALSE(check.VerifyFile(program(), work.file("missing.sig")));
    EXPECT_FALSE(check.VerifyFile(work.file("missing"), signature()));
}

TEST_F(PublisherSignatureTest, WithoutAUsablePublisherKeyNothingVerifies) {
    WriteBytes(work.file("garbage.pem"),
               "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    const QString keyFiles[] = {
        QString(),                   // PublisherKey not set
        work.file("missing.pem"),    // set, but no such file
        work.file("garbage.pem"),    // not a key
        publisher_.privateKey,       // the private half is no public key
        keys_->file("rsa.pub.pem"),  // another algorithm
    };
    // The signature offered is the publisher's genuine one, so a false result can come only from
    // the key file.
    for (const QString& keyFile : keyFiles) {
        const auto check = PublisherSignature::FromPemFile(keyFile);
        EXPECT_FALSE(check.HasKey()) << keyFile.toStdString();
        EXPECT_FALSE(check.VerifyFile(program(), signature())) << keyFile.toStdString();
    }
}

// The name column is just a string; the content column picks the file that is read. A last suffix
// of exe, dll or so in any case is enough, otherwise the content decides. So "libnuv.so.1" ends in
// "1" and "readme.exe.txt" in "txt", and neither counts by name.
TEST(IsProgramFile, ByNameIgnoringCaseOrByRunnableContent) {
    TempFolder folder;
    WriteBytes(folder.file("elf"), QByteArray("\x7f"
                                              "ELF\x02\x01\x01",
                                              7));
    WriteBytes(folder.file("text"), "[Deploy]\r\n");
    WriteBytes(folder.file("script"), "#!/bin/sh\necho updated\n");
    WriteBytes(folder.file("short"),
               "\x7f"
               "EL");
    WriteBytes(folder.file("empty"), "");
    const struct {
        const char* name;
        const char* content;  // file in the folder
        bool program;
    } cases[] = {
        {"NuvClient", "elf", true},     // the Linux client has no suffix; its content tells
        {"notes.txt", "elf", true},     // whatever the name says
        {"NuvClient", "script", true},  // the kernel runs it as well
        {"readme", "text", false},       {"NuvClient.exe", "text", true},
        {"helper.DLL", "text", true},    {"libnuv.So", "text", true},
        {"deploy.ini", "text", false},   {"client.ovpn", "short", false},
        {"libnuv.so.1", "empty", false}, {"readme.exe.txt", "text", false},
        {"NuvClient", "missing", true},  // unreadable: treated as a program
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            IsProgramFile(QString::fromLatin1(c.name), folder.file(QString::fromLatin1(c.content))),
            c.program)
            << c.name << " with " << c.content;
}

}  // namespace
}  // namespace nuv::test
