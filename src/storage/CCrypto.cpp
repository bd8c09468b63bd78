#include "storage/CCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <QtEndian>
#include <climits>
#include <memory>

namespace nuv {
namespace {

constexpr int kBlockSize = 8;
constexpr size_t kEffectiveKeyBits = 128;
constexpr quint32 kMaxTextLength = 0xFFFFFFFE;  // 0xFFFFFFFF would read as a further escape

void AppendLe(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

QByteArray Utf16Le(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) AppendLe(bytes, c.unicode(), 2);
    return bytes;
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

void Wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.truncate(0);
}

}  // namespace

CCrypto::CCrypto(Prompt& prompt) : prompt_(prompt) {
    staging_.reserve(1024);

    // The vault keeps a library context of its own so that loading the legacy provider (RC2
    // lives there) does not change which algorithms the rest of the program sees.
    libCtx_ = OSSL_LIB_CTX_new();
    if (libCtx_ == nullptr) return;
    legacy_ = OSSL_PROVIDER_load(libCtx_, "legacy");
    default_ = OSSL_PROVIDER_load(libCtx_, "default");
    if (legacy_ == nullptr || default_ == nullptr) {
        ReleaseProvider();
        // Failed loads leave entries on this thread's error queue, where a later TLS call
        // would mistake them for its own.
        ERR_clear_error();
        prompt_.Notify(QStringLiteral("return 1"));
        return;
    }
    md5_ = EVP_MD_fetch(libCtx_, "MD5", nullptr);
    if (md5_ == nullptr) {
        ERR_clear_error();
        prompt_.Notify(QStringLiteral("return 2"));
        return;
    }
    // Without RC2 no key can be derived; SetKeyPhrase reports that.
    rc2_ = EVP_CIPHER_fetch(libCtx_, "RC2-CBC", nullptr);
    if (rc2_ == nullptr) ERR_clear_error();
}

CCrypto::~CCrypto() {
    DropKey();
    ReleaseProvider();
    ClearStaging();
}

void CCrypto::ReleaseProvider() {
    EVP_CIPHER_free(rc2_);
    rc2_ = nullptr;
    EVP_MD_free(md5_);
    md5_ = nullptr;
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    default_ = nullptr;
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    legacy_ = nullptr;
    OSSL_LIB_CTX_free(libCtx_);
    libCtx_ = nullptr;
}

void CCrypto::DropKey() {
    OPENSSL_cleanse(key_.data(), key_.size());
    hasKey_ = false;
}

void CCrypto::ClearStaging() {
    Wipe(staging_);
}

bool CCrypto::SetKeyPhrase(const QString& phrase) {
    if (libCtx_ == nullptr || md5_ == nullptr) return false;
    DropKey();
    if (rc2_ == nullptr) return false;

    const QByteArray bytes = Utf16Le(phrase);
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), key_.data(), &length, md5_,
                   nullptr) != 1 ||
        length != key_.size()) {
        ERR_clear_error();
        DropKey();
        return false;
    }
    hasKey_ = true;
    return true;
}

bool CCrypto::Run(bool encrypt, const QByteArray& in, QByteArray& out) const {
    Wipe(out);
    if (in.size() > INT_MAX - 2 * kBlockSize) return false;
    const int inLength = static_cast<int>(in.size());

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;

    size_t keyBits = kEffectiveKeyBits;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &keyBits),
        OSSL_PARAM_construct_end(),
    };
    // A fresh zero IV for every message, so equal texts give equal files.
    const unsigned char iv[kBlockSize] = {};
    const int enc = encrypt ? 1 : 0;

    // The effective key length must be in place before the key schedule is built: handed over
    // in the same call as the key, it is applied after the schedule and silently ignored.
    bool ok = EVP_CipherInit_ex2(ctx.get(), rc2_, nullptr, nullptr, enc, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key_.size())) == 1 &&
              EVP_CIPHER_CTX_set_params(ctx.get(), params) == 1 &&
              EVP_CipherInit_ex2(ctx.get(), nullptr, key_.data(), iv, enc, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), 1) == 1;

    int updated = 0;
    int finished = 0;
    if (ok) {
        out.resize(inLength + kBlockSize);
        auto* dst = reinterpret_cast<unsigned char*>(out.data());
        ok = EVP_CipherUpdate(ctx.get(), dst, &updated,
                              reinterpret_cast<const unsigned char*>(in.constData()),
                              inLength) == 1 &&
             EVP_CipherFinal_ex(ctx.get(), dst + updated, &finished) == 1;
    }
    if (!ok) {
        // A wrong padding is an expected outcome here, not an error for whoever looks next.
        ERR_clear_error();
        Wipe(out);
        return false;
    }
    out.resize(updated + finished);
    return true;
}

bool CCrypto::EncryptString(const QString& text, QByteArray& out) {
    out.clear();
    if (!HasProvider() || !hasKey_) {
        prompt_.Notify(QStringLiteral("m_hCryptProv or m_hKey is null"));
        return false;
    }
    ClearStaging();
    staging_ = SerializeText(text);
    if (staging_.isEmpty()) return false;
    return EncryptStaging(out);
}

bool CCrypto::DecryptString(const QByteArray& bytes, QString& out) {
    if (!HasProvider() || !hasKey_) return false;
    if (!DecryptToStaging(bytes)) return false;
    QString text;
    if (!ParseText(staging_, text)) return false;
    out = text;
    return true;
}

bool CCrypto::EncryptStaging(QByteArray& out) {
    out.clear();
    if (!HasProvider() || !hasKey_) return false;
    return Run(true, staging_, out);
}

bool CCrypto::DecryptToStaging(const QByteArray& bytes) {
    ClearStaging();
    if (!HasProvider() || !hasKey_) return false;
    return Run(false, bytes, staging_);
}

QByteArray CCrypto::SerializeText(const QString& text) {
    const qsizetype length = text.size();
    if (static_cast<quint64>(length) > kMaxTextLength) return {};
    const auto n = static_cast<quint32>(length);

    QByteArray out;
    out.reserve(11 + length * 2);
    AppendLe(out, 0xFF, 1);
    AppendLe(out, 0xFFFE, 2);
    if (n < 0xFF) {
        AppendLe(out, n, 1);
    } else if (n < 0xFFFE) {
        AppendLe(out, 0xFF, 1);
        AppendLe(out, n, 2);
    } else {
        AppendLe(out, 0xFF, 1);
        AppendLe(out, 0xFFFF, 2);
        AppendLe(out, n, 4);
    }
    for (QChar c : text) AppendLe(out, c.unicode(), 2);
    return out;
}

bool CCrypto::ParseText(const QByteArray& plain, QString& out) {
    const auto* data = reinterpret_cast<const unsigned char*>(plain.constData());
    const qsizetype size = plain.size();
    qsizetype pos = 0;
    // Reads a little-endian value of `bytes` bytes, refusing to run past the end.
    auto take = [&](int bytes, quint32& value) {
        if (size - pos < bytes) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i) value |= quint32{data[pos + i]} << (8 * i);
        pos += bytes;
        return true;
    };

    quint32 value = 0;
    if (!take(1, value) || value != 0xFF || !take(2, value) || value != 0xFFFE) return false;
    quint32 length = 0;
    if (!take(1, length)) return false;
    if (length == 0xFF) {
        if (!take(2, length) || length == 0xFFFE) return false;
        if (length == 0xFFFF && !take(4, length)) return false;
    }
    // The text must fill the rest exactly: anything else is a damaged file or a wrong key
    // whose padding happened to look right.
    if (static_cast<quint64>(size - pos) != quint64{length} * 2) return false;

    QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(data + pos + 2 * i));
    out = text;
    return true;
}

}  // namespace nuv
