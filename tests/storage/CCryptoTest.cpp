/*
 * Checks text encryption from both ends: the byte layout built by SerializeText, the RC2-CBC
 * ciphertext made from it, and the way back through DecryptString and ParseText. Known ciphertexts
 * pin the format against an outside implementation, while round trips cover lengths and characters
 * the table lacks. The fixture keys one vault with "KZQ" and keeps its prompt at hand, so a test
 * can also assert that no message was shown. Plaintext passes through the vault's Staging() buffer
 * in both directions, which lets a helper encrypt arbitrary bytes and lets tests inspect what a
 * decryption left behind.
 */
#include "storage/CCrypto.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include "support/TestSupport.h"

namespace nuv {
namespace {

using test::FromHex;
using test::ScriptedPrompt;

// Ciphertexts computed with the openssl command line, independently of this code:
//   K=$(printf 'K\0Z\0Q\0' | openssl md5 -binary | xxd -p)   # ebefc04fcb32285abc040674ea6d7a31
//   printf '<plaintext>' |
//       openssl enc -rc2-cbc -provider legacy -provider default -K $K -iv 0000000000000000 |
//       xxd -p
// With a 16-byte key, `openssl enc -rc2-cbc` uses 128 effective key bits: it reproduces the
// RFC 2268 vector for key 88bca90e90875a7f0f79c384627bafb2, 128 bits (2269552ab0f85ca6).
struct KnownAnswer {
    const char* name;
    QString text;
    // The serialized text before padding: the mark FF FE FF, a length in UTF-16 units, then the
    // units low byte first. "pass1234" gives 3 + 1 + 16 = 20 bytes.
    const char* plaintextHex;
    // Padding fills the plaintext up to a whole 8-byte block, so the 20 bytes of "pass1234" become
    // 24 here and the 4 bytes of the empty text become 8.
    const char* ciphertextHex;
};

// Other tests take "pass1234" as kKnownAnswers[1], so the order of the entries matters.
const KnownAnswer kKnownAnswers[] = {
    // printf '\xff\xfe\xff\x00'
    {"empty", QString(), "fffeff00", "b1cc5d9447f32e17"},
    // printf '\xff\xfe\xff\x08p\0a\0s\0s\x001\x002\x003\x004\0'
    {"pass1234", QStringLiteral("pass1234"), "fffeff0870006100730073003100320033003400",
     "a28b9541ff6611d985b323da790cdd2e2fb0283d4da7d134"},
    // printf '\xff\xfe\xff\x04\x44\xbe\x00\xbc\x88\xbc\x38\xd6'
    {"korean", QStringLiteral("비밀번호"), "fffeff0444be00bc88bc38d6",
     "97211a01cfaacbf0705b7af925fe1b1e"},
};

class CCryptoTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on a vault without its key.
    void SetUp() override { ASSERT_TRUE(vault.SetKeyPhrase(QStringLiteral("KZQ"))); }

    // The ciphertext of arbitrary plaintext bytes, for feeding malformed texts to DecryptString.
    QByteArray EncryptRaw(const QByteArray& plaintext) {
        // Filling Staging() directly bypasses SerializeText, so the bytes need not form a valid
        // text.
        vault.Staging() = plaintext;
        QByteArray out;
        EXPECT_TRUE(vault.EncryptStaging(out));
        return out;
    }

    // Declared before the vault that reports through it, so it is built first and destroyed last.
    ScriptedPrompt prompt;
    CCrypto vault{prompt};
};

TEST_F(CCryptoTest, MatchesCiphertextComputedIndependently) {
    for (const KnownAnswer& k : kKnownAnswers) {
        SCOPED_TRACE(k.name);
        // The layout is compared before encryption, so a failure tells a wrong serialization from
        // a wrong cipher or key.
        EXPECT_EQ(CCrypto::SerializeText(k.text).toHex(), QByteArray(k.plaintextHex));

        QByteArray cipher;
        ASSERT_TRUE(vault.EncryptString(k.text, cipher));
        EXPECT_EQ(cipher.toHex(), QByteArray(k.ciphertextHex));
        // The IV starts from zero for every message: a second encryption is identical.
        QByteArray again;
        ASSERT_TRUE(vault.EncryptString(k.text, again));
        EXPECT_EQ(again, cipher);

        // A non-empty start value proves that decrypting the empty text really overwrites the
        // output.
        QString text = QStringLiteral("stale");
        ASSERT_TRUE(vault.DecryptString(FromHex(k.ciphertextHex), text));
        EXPECT_EQ(text, k.text);
        // After a successful decryption the staging buffer holds the plaintext with the padding
        // already removed.
        EXPECT_EQ(vault.Staging().toHex(), QByteArray(k.plaintextHex));
    }
    EXPECT_TRUE(prompt.shown.empty());
}

// A length up to 254 takes one byte. From 255 on, FF announces a 16-bit length, and from 0xFFFE
// on, FF FF FF announces a 32-bit one. The 16-bit form stops at 0xFFFD because ParseText refuses
// FE FF in that place, as MalformedPlaintextIsRejected shows.
TEST(CCryptoLayout, LengthFormsSwitchAtTheirLimits) {
    struct Case {
        qsizetype length;
        const char* header;
    };
    const Case cases[] = {
        {254, "fffefffe"},
        {255, "fffeffffff00"},
        {0xFFFD, "fffeffff fdff"},
        {0xFFFE, "fffeffffffff feff0000"},
        {0x12345, "fffeffffffff 45230100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // U+AC00 has two different bytes, so the check for "00ac" below also proves that the low
        // byte comes first.
        const QString text(c.length, QChar(0xAC00));
        const QByteArray header = FromHex(QByteArray(c.header).replace(' ', "").constData());
        const QByteArray plain = CCrypto::SerializeText(text);
        EXPECT_EQ(plain.left(header.size()).toHex(), header.toHex());
        // Two bytes per unit and nothing after the last one: 254 units give 4 + 508 = 512 bytes,
        // with no terminator.
        ASSERT_EQ(plain.size(), header.size() + 2 * c.length);
        EXPECT_EQ(plain.mid(header.size(), 2).toHex(), QByteArray("00ac"));

        QString back;
        ASSERT_TRUE(CCrypto::ParseText(plain, back));
        EXPECT_EQ(back, text);
    }
}

TEST_F(CCryptoTest, SecondRunReadsWhatTheFirstWrote) {
    const struct {
        QString text;
        const char* headerHex;
    } cases[] = {
        // 301 units: the FF + 16-bit length form.
        {QString(300, QChar(u'x')) + QStringLiteral("끝"), "fffeffff2d01"},
        // A surrogate pair stays intact.
        {QStringLiteral("p@ss word\u00e9\U0001F511"), "fffeff0c"},
    };
    for (const auto& c : cases) {
        QByteArray cipher;
        ASSERT_TRUE(vault.EncryptString(c.text, cipher));
        // 301 units serialize to 6 + 602 = 608 bytes, already a multiple of 8, so this text also
        // covers the case where padding adds a whole block.
        EXPECT_EQ(cipher.size() % 8, 0);

        ScriptedPrompt nextPrompt;
        // A separate object keyed with the same phrase stands for the next program start; it
        // shares no state with the vault that encrypted.
        CCrypto nextRun(nextPrompt);
        ASSERT_TRUE(nextRun.SetKeyPhrase(QStringLiteral("KZQ")));
        QString back;
        ASSERT_TRUE(nextRun.DecryptString(cipher, back));
        EXPECT_EQ(back, c.text);
        EXPECT_TRUE(nextRun.Staging().startsWith(FromHex(c.headerHex)));
    }
}

TEST_F(CCryptoTest, KeyPhraseSelectsTheKey) {
    ScriptedPrompt otherPrompt;
    CCrypto other(otherPrompt);
    ASSERT_TRUE(other.SetKeyPhrase(QStringLiteral("ABC")));

    QByteArray cipher;
    ASSERT_TRUE(other.EncryptString(QStringLiteral("pass1234"), cipher));
    EXPECT_NE(cipher.toHex(), QByteArray(kKnownAnswers[1].ciphertextHex));

    QString back;
    ASSERT_TRUE(other.DecryptString(cipher, back));
    EXPECT_EQ(back, QStringLiteral("pass1234"));
    QString wrong = QStringLiteral("untouched");
    // The output is written on success only, so a failed decryption leaves the caller's text as it
    // was.
    EXPECT_FALSE(vault.DecryptString(cipher, wrong));
    EXPECT_EQ(wrong, QStringLiteral("untouched"));

    // Re-keying replaces the key rather than mixing phrases.
    ASSERT_TRUE(vault.SetKeyPhrase(QStringLiteral("ABC")));
    ASSERT_TRUE(vault.DecryptString(cipher, back));
    ASSERT_TRUE(vault.SetKeyPhrase(QStringLiteral("KZQ")));
    QByteArray kzq;
    // Going back to "KZQ" must give the known ciphertext bit for bit, which fails if anything of
    // "ABC" stayed in the key.
    ASSERT_TRUE(vault.EncryptString(QStringLiteral("pass1234"), kzq));
    EXPECT_EQ(kzq.toHex(), QByteArray(kKnownAnswers[1].ciphertextHex));
}

TEST(CCryptoWithoutKey, EncryptionComplainsAndDecryptionFailsQuietly) {
    ScriptedPrompt prompt;
    CCrypto vault(prompt);
    EXPECT_TRUE(vault.HasProvider());
    EXPECT_FALSE(vault.HasKey());

    QByteArray cipher("leftover");
    EXPECT_FALSE(vault.EncryptString(QStringLiteral("pass1234"), cipher));
    // A failed encryption clears its output, unlike a failed decryption, so old bytes cannot pass
    // for a new ciphertext.
    EXPECT_TRUE(cipher.isEmpty());
    EXPECT_EQ(prompt.texts(), QStringList{QStringLiteral("m_hCryptProv or m_hKey is null")});
    EXPECT_EQ(prompt.shown.at(0).caption, QString());

    QString text;
    EXPECT_FALSE(vault.DecryptString(FromHex(kKnownAnswers[1].ciphertextHex), text));
    // Still the one message from the encryption above: the decryption added none.
    EXPECT_EQ(prompt.shown.size(), 1u);
}

TEST(CCryptoWithoutProvider, ShowsReturn1AndNeverGetsAKey) {
    // Point the provider loader at an empty place so that "legacy" cannot be found.
    const QByteArray saved = qgetenv("OPENSSL_MODULES");
    // qgetenv returns an empty array for an unset variable too, so whether it was set has to be
    // remembered separately.
    const bool hadSaved = qEnvironmentVariableIsSet("OPENSSL_MODULES");
    test::TempFolder empty;
    qputenv("OPENSSL_MODULES", empty.path().toLocal8Bit());
    ScriptedPrompt prompt;
    CCrypto vault(prompt);
    // The provider is looked up while the vault is constructed, so the variable can be restored at
    // once, before a skip or a failed check leaves the test.
    if (hadSaved)
        qputenv("OPENSSL_MODULES", saved);
    else
        qunsetenv("OPENSSL_MODULES");
    if (vault.HasProvider()) GTEST_SKIP() << "this OpenSSL has the legacy provider built in";

    EXPECT_EQ(prompt.texts(), QStringList{QStringLiteral("return 1")});
    EXPECT_FALSE(vault.SetKeyPhrase(QStringLiteral("KZQ")));
    QByteArray cipher;
    EXPECT_FALSE(vault.EncryptString(QString(), cipher));
    // Just the last message is compared, so whatever SetKeyPhrase may show in between is left
    // open.
    EXPECT_EQ(prompt.texts().last(), QStringLiteral("m_hCryptProv or m_hKey is null"));
}

TEST_F(CCryptoTest, DamagedCiphertextFailsWithoutOutput) {
    const QByteArray good = FromHex(kKnownAnswers[1].ciphertextHex);  // 24 bytes
    QByteArray flipped = good;
    // CBC decrypts the last block from its own eight bytes, so one changed bit garbles that whole
    // block, padding included.
    flipped[23] = static_cast<char>(flipped[23] ^ 0x01);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated to two blocks", good.left(16)},
        {"one byte short", good.left(23)},
        {"one byte long", good + QByteArray(1, 'x')},
        {"last byte changed", flipped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = QStringLiteral("untouched");
        EXPECT_FALSE(vault.DecryptString(c.bytes, text));
        EXPECT_EQ(text, QStringLiteral("untouched"));
        // A failure also empties the staging buffer, so no partly decrypted bytes remain there.
        EXPECT_TRUE(vault.Staging().isEmpty());
    }
    EXPECT_TRUE(prompt.shown.empty());
}

// These plaintexts are encrypted correctly, so decryption and padding succeed and the rejection
// has to come from parsing. The declared length must match the remaining bytes exactly: length 1
// followed by 41 00 42 00 is refused just like length 5 with too few bytes.
TEST_F(CCryptoTest, MalformedPlaintextIsRejected) {
    const struct {
        const char* name;
        const char* plainHex;
    } cases[] = {
        {"nothing", ""},
        {"mark only", "fffeff"},
        {"wrong mark", "fefffe0161"},
        {"byte length past the data", "fffeff0541004200"},
        {"odd trailing byte", "fffeff01410000"},
        {"trailing unit", "fffeff0141004200"},
        {"16-bit length cut short", "fffeffff01"},
        {"16-bit length past the data", "fffeffff00014100"},
        {"second mark where a length belongs", "fffefffffeff4100"},
        {"32-bit length cut short", "fffeffffffff0100"},
        {"32-bit length past the data", "fffeffffffffffffffff41004200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray cipher = EncryptRaw(FromHex(c.plainHex));
        // Even the empty plaintext encrypts to one block of padding, so an empty result means that
        // EncryptRaw failed.
        ASSERT_FALSE(cipher.isEmpty());
        QString text = QStringLiteral("untouched");
        EXPECT_FALSE(vault.DecryptString(cipher, text));
        EXPECT_EQ(text, QStringLiteral("untouched"));
    }
    // The long forms are accepted for short lengths too, as any writer of this format may use them.
    const QByteArray cipher = EncryptRaw(FromHex("fffeffffffff0100000041ac"));
    QString text;
    ASSERT_TRUE(vault.DecryptString(cipher, text));
    EXPECT_EQ(text, QString(QChar(0xAC41)));
}

}  // namespace
}  // namespace nuv
