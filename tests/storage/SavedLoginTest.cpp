/*
 * Exercises SaveLogin and LoadSavedLogin, which keep a login in two places: the Entry section of
 * an ini file and an encrypted vault file. The fixture gives each test a new temporary folder, a
 * vault with its key already derived and a scripted prompt that records messages. Tests save a
 * login or plant raw bytes, then check the ini values, the exact cipher bytes, the file mode and
 * the recorded prompts, mostly loading again at the end. When the vault file is missing or does
 * not decrypt, the ID must still load and the password must come back empty.
 */
#include "storage/SavedLogin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "support/TestSupport.h"

namespace nuv {
namespace {

using test::FromHex;
using test::ReadBytes;
using test::ScriptedPrompt;
using test::WriteBytes;

// Key phrase "KZQ"; see CCryptoTest.cpp for how these were computed with the openssl tool.
const char kEmptyTextHex[] = "b1cc5d9447f32e17";
const char kPass1234Hex[] = "a28b9541ff6611d985b323da790cdd2e2fb0283d4da7d134";

// Prompt texts are compared whole, so these two must match the displayed messages character for
// character.
const QString kEncryptFailed = QStringLiteral("패스워드 암호화에 실패하였습니다.");
const QString kDecryptFailed = QStringLiteral("패스워드를 복호화하는데 실패하였습니다.");

// The mask keeps the setuid, setgid and sticky bits too, so comparing with 0600 also rules those
// out. A failed stat gives 0, so a missing file fails that comparison.
unsigned FileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class SavedLoginTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, which would be pointless without the
    // key.
    void SetUp() override { ASSERT_TRUE(vault.SetKeyPhrase(QStringLiteral("KZQ"))); }

    // The fallback differs from an empty string, so a check for an empty ID does not pass by way
    // of the fallback.
    QString Entry(const char* key) const {
        return settings.ReadString(QStringLiteral("Entry"), QString::fromLatin1(key),
                                   QStringLiteral("<missing>"));
    }
    int Save(const QString& id, const QString& password, bool save) {
        return SaveLogin(settings, {vaultPath, vault, noKeyring}, prompt, id, password, save);
    }
    SavedLogin Load() { return LoadSavedLogin(settings, {vaultPath, vault, noKeyring}, prompt); }

    // Declaration order matters: both paths are built from dir, and vault takes a reference to
    // prompt, so dir and prompt must be constructed first.
    test::TempFolder dir;
    IniFile settings{dir.file(QStringLiteral("NUVClientSetup.ini"))};
    QString vaultPath = dir.file(QStringLiteral("Encrypt.dat"));
    ScriptedPrompt prompt;
    CCrypto vault{prompt};
    NoPasswordKeyring noKeyring;
};

TEST_F(SavedLoginTest, SavingWritesThePairAndAnOwnerOnlyFile) {
    // A file left with wider permissions is tightened when it is replaced.
    WriteBytes(vaultPath, QByteArray("old content"));
    // The mode is set explicitly so that the umask has no say in it; the 0600 checked below can
    // then only come from the save.
    ASSERT_EQ(::chmod(QFile::encodeName(vaultPath).constData(), 0644), 0);

    EXPECT_EQ(Save(QStringLiteral("user01"), QStringLiteral("pass1234"), true), 1);
    EXPECT_EQ(Entry("PharamSave"), QStringLiteral("1"));
    EXPECT_EQ(Entry("ID"), QStringLiteral("user01"));
    EXPECT_EQ(ReadBytes(vaultPath).toHex(), QByteArray(kPass1234Hex));
    EXPECT_EQ(FileMode(vaultPath), 0600u);

    const SavedLogin login = Load();
    EXPECT_EQ(login.id, QStringLiteral("user01"));
    EXPECT_EQ(login.password, QStringLiteral("pass1234"));
    EXPECT_TRUE(prompt.shown.empty());
    // Nothing but the vault file and the settings file is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(SavedLoginTest, UntickingKeepsTheFileButEmptiesIt) {
    Save(QStringLiteral("user01"), QStringLiteral("pass1234"), true);

    EXPECT_EQ(Save(QStringLiteral("user01"), QStringLiteral("pass1234"), false), 0);
    EXPECT_EQ(Entry("PharamSave"), QStringLiteral("0"));
    EXPECT_EQ(Entry("ID"), QString());
    // An empty password still encrypts to one block of 8 bytes, so the file is not empty and the
    // load below decrypts it without a prompt.
    EXPECT_EQ(ReadBytes(vaultPath).toHex(), QByteArray(kEmptyTextHex));
    EXPECT_EQ(FileMode(vaultPath), 0600u);

    const SavedLogin login = Load();
    EXPECT_EQ(login.id, QString());
    EXPECT_EQ(login.password, QString());
    EXPECT_TRUE(prompt.shown.empty());
}

// 300 characters go in and 255 come back, while the password still loads: a long ID is cut, not
// refused.
TEST_F(SavedLoginTest, IdIsReadWithAtMost255Characters) {
    Save(QString(300, QChar(u'a')), QStringLiteral("pw"), true);
    const SavedLogin login = Load();
    EXPECT_EQ(login.id, QString(255, QChar(u'a')));
    EXPECT_EQ(login.password, QStringLiteral("pw"));
}

TEST_F(SavedLoginTest, MissingFileGivesTheIdAndAnEmptyPassword) {
    settings.WriteString(QStringLiteral("Entry"), QStringLiteral("ID"), QStringLiteral("user01"));

    const SavedLogin login = Load();
    EXPECT_EQ(login.id, QStringLiteral("user01"));
    EXPECT_EQ(login.password, QString());
    EXPECT_EQ(prompt.texts(), QStringList{QStringLiteral("Couldn't open file.")});
    EXPECT_EQ(prompt.shown.at(0).caption, QString());
    EXPECT_EQ(prompt.shown.at(0).buttons, PromptButtons::Ok);
}

TEST_F(SavedLoginTest, FileThatDoesNotDecryptGivesAnEmptyPassword) {
    ScriptedPrompt otherPrompt;
    CCrypto otherPhrase(otherPrompt);
    ASSERT_TRUE(otherPhrase.SetKeyPhrase(QStringLiteral("ABC")));
    QByteArray otherCipher;
    ASSERT_TRUE(otherPhrase.EncryptString(QStringLiteral("pass1234"), otherCipher));

    // The good cipher text is 24 bytes, three blocks of 8. Keeping 16 leaves whole blocks but
    // loses the last one, and keeping 21 stops inside the third. The cipher made with the other
    // phrase is complete and fails only because of its key.
    const QByteArray good = FromHex(kPass1234Hex);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty file", QByteArray()},
        {"truncated at a block", good.left(16)},
        {"length not a multiple of 8", good.left(21)},
        {"other key phrase", otherCipher},
    };
    settings.WriteString(QStringLiteral("Entry"), QStringLiteral("ID"), QStringLiteral("user01"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one prompt, so its record is emptied first; otherwise the second case
        // would see two messages.
        prompt.shown.clear();
        WriteBytes(vaultPath, c.bytes);

        const SavedLogin login = Load();
        EXPECT_EQ(login.id, QStringLiteral("user01"));
        EXPECT_EQ(login.password, QString());
        EXPECT_EQ(prompt.texts(), QStringList{kDecryptFailed});
    }
}

TEST_F(SavedLoginTest, FailedEncryptionLeavesTheOldFileAlone) {
    Save(QStringLiteral("user01"), QStringLiteral("pass1234"), true);
    const QByteArray before = ReadBytes(vaultPath);

    // A vault whose key was never derived cannot encrypt.
    CCrypto keyless(prompt);
    // With either tick the ini values change just as in a successful save; only the vault file
    // must keep its old bytes.
    for (bool save : {true, false}) {
        SCOPED_TRACE(save);
        prompt.shown.clear();
        EXPECT_EQ(SaveLogin(settings, {vaultPath, keyless, noKeyring}, prompt,
                            QStringLiteral("user02"), QStringLiteral("other"), save),
                  save ? 1 : 0);
        EXPECT_EQ(Entry("PharamSave"), save ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(Entry("ID"), save ? QStringLiteral("user02") : QString());
        EXPECT_EQ(ReadBytes(vaultPath), before);
        // The keyless vault and SaveLogin share this prompt, so the comparison also fixes the
        // order of the two messages.
        EXPECT_EQ(prompt.texts(),
                  (QStringList{QStringLiteral("m_hCryptProv or m_hKey is null"), kEncryptFailed}));
        EXPECT_TRUE(prompt.shown.at(1).systemModal);
        EXPECT_EQ(prompt.shown.at(1).caption, QString());
    }
    // This load uses the fixture's own vault, whose key is set, so the untouched file still
    // decrypts although the last pass emptied the ID.
    EXPECT_EQ(Load().password, QStringLiteral("pass1234"));
}

TEST_F(SavedLoginTest, UnwritableFolderIsSilent) {
    // The folder "absent" is never created, so the vault file cannot be made. The ini file lies
    // one level up and still takes the ID.
    const QString missingFolderFile = dir.file(QStringLiteral("absent/Encrypt.dat"));
    EXPECT_EQ(SaveLogin(settings, {missingFolderFile, vault, noKeyring}, prompt,
                        QStringLiteral("user01"), QStringLiteral("pass1234"), true),
              1);
    EXPECT_FALSE(QFile::exists(missingFolderFile));
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(Entry("ID"), QStringLiteral("user01"));
}

}  // namespace
}  // namespace nuv
