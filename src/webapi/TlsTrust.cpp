/*
 * Puts certificate checking and the trusted authorities on a curl handle in two stages. Apply sets
 * the options right away and registers AddCaFile, which libcurl calls during the transfer with the
 * OpenSSL context it has prepared. The handle keeps a plain pointer to the TlsTrust object, and
 * AddCaFile reads the CaFile path through it.
 */
#include "webapi/TlsTrust.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QFile>
#include <memory>

namespace nuv {

TlsTrust::TlsTrust(QString caFile, QString systemBundle)
    : caFile_(std::move(caFile)), systemBundle_(std::move(systemBundle)) {}

CURLcode TlsTrust::Apply(CURL* curl) const {
    CURLcode rc = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (rc == CURLE_OK && !systemBundle_.isEmpty())
        rc = curl_easy_setopt(curl, CURLOPT_CAINFO, QFile::encodeName(systemBundle_).constData());
    if (rc == CURLE_OK && !caFile_.isEmpty()) {
        rc = curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &TlsTrust::AddCaFile);
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, const_cast<TlsTrust*>(this));
    }
    return rc;
}

CURLcode TlsTrust::AddCaFile(CURL*, void* sslContext, void* self) {
    const auto* trust = static_cast<const TlsTrust*>(self);
    QFile file(trust->caFile_);
    if (!file.open(QIODevice::ReadOnly)) return CURLE_SSL_CACERT_BADFILE;
    const QByteArray pem = file.readAll();

    // The BIO reads straight from pem's buffer without copying it; pem is declared first and
    // therefore destroyed last.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) return CURLE_OUT_OF_MEMORY;
    std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr),
        [](STACK_OF(X509_INFO) * s) { sk_X509_INFO_pop_free(s, X509_INFO_free); });
    if (!infos) return CURLE_SSL_CACERT_BADFILE;

    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    int added = 0;
    // Keys or revocation lists in the bundle add nothing: two certificates and a key give added =
    // 2. The store takes its own reference, so freeing infos leaves the added certificates in
    // place.
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        // A certificate the system store already holds is accepted as added.
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
    }
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace nuv
