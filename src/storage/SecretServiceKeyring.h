#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "storage/PasswordKeyring.h"

namespace nuv {

// The password in a Secret Service (GNOME Keyring, KeePassXC, KWallet's bridge ...) on the
// session bus, as an item of the schema "org.nuvzone.NuvClient.Password" with the attributes
// "install-folder" and "id".
//
// The first call asks whether a Secret Service answers, within a few seconds; without a session
// bus it answers no at once. Every later call is bounded too: a keyring that stops answering
// (a hung service, an unlock prompt nobody answers) is cancelled and counts as absent for the
// rest of the run, so the window never waits long. The password never reaches a log.
class SecretServiceKeyring final : public PasswordKeyring {
public:
    // `busAddress`: the session bus's D-Bus address; empty means none, hence no keyring. It
    // becomes the process's session bus, through which alone libsecret finds the service.
    SecretServiceKeyring(QString installFolder, QString busAddress);
    ~SecretServiceKeyring() override;
    SecretServiceKeyring(const SecretServiceKeyring&) = delete;
    SecretServiceKeyring& operator=(const SecretServiceKeyring&) = delete;

    // The desktop session's bus: DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in
    // XDG_RUNTIME_DIR, else none. No bus is ever started for the asking.
    static QString SessionBusAddress();

    bool Available() override;
    bool Store(const QString& id, const QString& password) override;
    std::optional<QString> Lookup(const QString& id) override;
    bool Clear() override;

private:
    struct Connection;
    bool Connect();

    QString installFolder_;
    QString busAddress_;
    std::optional<bool> available_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace nuv
