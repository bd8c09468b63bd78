#pragma once

#include <openssl/types.h>

#include <QByteArray>
#include <QString>
#include <array>

#include "platform/Prompt.h"

namespace nuv {

// The password vault's cipher: an RC2 key derived from a key phrase built into the deployment.
// It keeps the saved password out of plain sight on disk and nothing more; anyone holding the
// phrase (it ships with the program) can read the file.
//
// Parameters, chosen to match what the Windows cryptographic provider does by default so that
// a file means the same on every platform:
// - key: MD5 of the phrase's UTF-16LE bytes (no terminator), 16 bytes, no salt;
// - RC2-CBC with an effective key length of 128 bits;
// - an all-zero IV for every message, PKCS#5 padding.
//
// A text is serialised before encryption as: FF FE FF (the UTF-16 mark), the length in UTF-16
// code units (one byte below 255; else FF and 16 bits below 0xFFFE; else FF FF FF and 32 bits,
// all little-endian), then the code units little-endian without a terminator.
class CCrypto {
public:
    // Sets up the vault's own OpenSSL library context. When its providers cannot be loaded the
    // vault has no provider and "return 1" is shown; when MD5 is unavailable, "return 2".
    explicit CCrypto(Prompt& prompt);
    virtual ~CCrypto();

    CCrypto(const CCrypto&) = delete;
    CCrypto& operator=(const CCrypto&) = delete;

    // Derives the key from `phrase`. Any earlier key is dropped first, so a failure leaves
    // the vault without a key.
    virtual bool SetKeyPhrase(const QString& phrase);
    // Serialises `text` into the staging buffer and encrypts it. Without a key it shows
    // "m_hCryptProv or m_hKey is null". `out` is empty after a failure.
    virtual bool EncryptString(const QString& text, QByteArray& out);
    // Decrypts `bytes` and reads the text back. Fails silently without a key, on a wrong
    // length or padding, and on a plaintext that is not a well-formed text; `out` is set
    // only on success.
    virtual bool DecryptString(const QByteArray& bytes, QString& out);
    // Encrypts the staging buffer as one message. `out` is empty after a failure.
    virtual bool EncryptStaging(QByteArray& out);
    // Decrypts `bytes` into the staging buffer (emptied first, and again on failure).
    virtual bool DecryptToStaging(const QByteArray& bytes);

    bool HasProvider() const { return libCtx_ != nullptr; }
    bool HasKey() const { return hasKey_; }

    // The plaintext before encryption and after decryption.
    QByteArray& Staging() { return staging_; }
    const QByteArray& Staging() const { return staging_; }

    // The serialised form of a text, and the way back. ParseText accepts exactly one text
    // filling the whole buffer and never reads past its end.
    static QByteArray SerializeText(const QString& text);
    static bool ParseText(const QByteArray& plain, QString& out);

private:
    bool Run(bool encrypt, const QByteArray& in, QByteArray& out) const;
    void ReleaseProvider();
    void DropKey();
    void ClearStaging();

    Prompt& prompt_;
    OSSL_LIB_CTX* libCtx_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    EVP_MD* md5_ = nullptr;
    EVP_CIPHER* rc2_ = nullptr;
    std::array<unsigned char, 16> key_{};
    bool hasKey_ = false;
    QByteArray staging_;
};

}  // namespace nuv
