#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct evp_pkey_st;

namespace nuv {

// Proof that a downloaded program comes from the publisher: a detached Ed25519 signature
// (64 raw bytes, as `openssl pkeyutl -sign -rawin` writes it) over the whole file, checked
// against the publisher's public key that deploy.ini's PublisherKey names.
class PublisherSignature {
public:
    // Reads a PEM public key. A missing, unreadable or non-Ed25519 key gives an object that
    // accepts no signature at all.
    static PublisherSignature FromPemFile(const QString& path);

    bool HasKey() const { return key_ != nullptr; }
    bool Verify(const QByteArray& data, const QByteArray& signature) const;
    // Both files read whole; any read failure is a failed check.
    bool VerifyFile(const QString& path, const QString& signaturePath) const;

private:
    std::shared_ptr<evp_pkey_st> key_;
};

// Files that need the publisher's signature before they may replace anything: names ending
// in ".exe", ".dll" or ".so" (letter case ignored), and, whatever the name, any file the
// kernel would run: content starting with the ELF magic or with "#!". A file that cannot be
// read counts as a program.
bool IsProgramFile(const QString& name, const QString& path);

}  // namespace nuv
