#pragma once

#include <QString>
#include <optional>

namespace nuv {

// The desktop's keyring, where the saved password lives when one answers. Items belong to one
// install folder, so two installs of the client keep two passwords. Every call returns within
// a few seconds, also when the keyring hangs.
class PasswordKeyring {
public:
    virtual ~PasswordKeyring() = default;

    // Whether a keyring answers in this session; asked once, the answer kept.
    virtual bool Available() = 0;
    // Keeps `password` for `id`, in place of any password of this install folder.
    virtual bool Store(const QString& id, const QString& password) = 0;
    // The password kept for `id`; none when there is none or the keyring did not answer.
    virtual std::optional<QString> Lookup(const QString& id) = 0;
    // Forgets every password of this install folder.
    virtual bool Clear() = 0;
};

// A session without a keyring: the vault file alone keeps the password.
class NoPasswordKeyring final : public PasswordKeyring {
public:
    bool Available() override { return false; }
    bool Store(const QString&, const QString&) override { return false; }
    std::optional<QString> Lookup(const QString&) override { return std::nullopt; }
    bool Clear() override { return false; }
};

}  // namespace nuv
