#include "update/PublisherSignature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QFile>

namespace nuv {
namespace {

constexpr int kSignatureSize = 64;

bool ReadWhole(const QString& path, QByteArray& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    out = file.readAll();
    return file.error() == QFileDevice::NoError;
}

}  // namespace

PublisherSignature PublisherSignature::FromPemFile(const QString& path) {
    PublisherSignature result;
    QByteArray pem;
    if (path.isEmpty() || !ReadWhole(path, pem) || pem.isEmpty()) return result;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  &BIO_free);
    if (!bio) return result;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    if (!key) {
        ERR_clear_error();  // leave no stale error for the TLS code on this thread
        return result;
    }
    // Another key type would make the verification below pick a digest of its own; only
    // the publisher's Ed25519 key is accepted.
    if (!EVP_PKEY_is_a(key, "ED25519")) {
        EVP_PKEY_free(key);
        return result;
    }
    result.key_.reset(key, &EVP_PKEY_free);
    return result;
}

bool PublisherSignature::Verify(const QByteArray& data, const QByteArray& signature) const {
    if (!key_ || signature.size() != kSignatureSize) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx) return false;
    // Ed25519 signs the message itself, so there is no digest to name.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1) return false;
    const bool valid =
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         std::size_t(signature.size()),
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         std::size_t(data.size())) == 1;
    if (!valid) ERR_clear_error();
    return valid;
}

bool PublisherSignature::VerifyFile(const QString& path, const QString& signaturePath) const {
    if (!key_) return false;
    QByteArray signature;
    QByteArray data;
    if (!ReadWhole(signaturePath, signature) || !ReadWhole(path, data)) return false;
    return Verify(data, signature);
}

bool IsProgramFile(const QString& name, const QString& path) {
    for (const char* suffix : {".exe", ".dll", ".so"})
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true;
    // What the kernel runs by itself: ELF images, and scripts that name their interpreter.
    const QByteArray start = file.read(4);
    return start == QByteArrayLiteral(
                        "\x7f"
                        "ELF") ||
           start.startsWith("#!");
}

}  // namespace nuv
