#pragma once

#include <curl/curl.h>

#include <QString>

namespace nuv {

// The certificate authorities a web connection trusts: the system store, plus the PEM bundle
// of deploy.ini's CaFile when one is set. Certificates are always checked (chain, dates and
// host name); nothing here can switch that off.
//
// libcurl's CA file option would replace the system store, so the CaFile certificates are
// added to the OpenSSL store that libcurl has already filled from the system store, just
// before the TLS handshake.
class TlsTrust {
public:
    // `systemBundle` replaces libcurl's built-in system bundle; empty keeps it. Only tests set
    // it, to stand a test authority in for the system store.
    explicit TlsTrust(QString caFile = {}, QString systemBundle = {});

    const QString& caFile() const { return caFile_; }

    // Sets the checks and the trusted authorities on `curl`. The object must outlive the
    // transfer. A CaFile that cannot be read or holds no certificate fails the handshake
    // with CURLE_SSL_CACERT_BADFILE rather than quietly trusting less.
    CURLcode Apply(CURL* curl) const;

private:
    static CURLcode AddCaFile(CURL* curl, void* sslContext, void* self);

    QString caFile_;
    QString systemBundle_;
};

}  // namespace nuv
