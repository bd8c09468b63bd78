#pragma once

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <optional>

#include "support/TestSupport.h"

namespace nuv::test {

// A Secret Service of the test's own: a D-Bus daemon on a socket in a temporary folder, with no
// service activation so nothing else starts on it, and GNOME Keyring's secrets component
// unlocked with a known password, keeping its keyrings in a temporary home. The machine's own
// session bus and keyring are never reached; both processes end with the object.
//
//   PrivateSecretService keyring;
//   if (!keyring.ready()) GTEST_SKIP() << keyring.whyNot().toStdString();
//   SecretServiceKeyring vault(folder, keyring.busAddress());
class PrivateSecretService {
public:
    enum class Kind { Keyring, BusWithoutKeyring };
    explicit PrivateSecretService(Kind kind = Kind::Keyring);
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    bool ready() const { return whyNot_.isEmpty(); }
    QString whyNot() const { return whyNot_; }
    QString busAddress() const { return busAddress_; }
    // The keyring's home: its files lie in data/keyrings.
    QString home() const { return home_.path(); }

    // Ends the keyring daemon; the bus stays, now without a Secret Service.
    void StopKeyring();
    // Whether `name` gets an owner on the bus within ten seconds.
    bool WaitForName(const QString& name) const;

    // Every item whose attributes include `attributes` (name, value, ...), as secret-tool shows
    // it: "label", "secret", "schema".
    QList<QMap<QString, QString>> Items(const QStringList& attributes) const;
    // The secret of the item with `attributes`, read by secret-tool; none without one.
    std::optional<QString> Lookup(const QStringList& attributes) const;

private:
    bool StartBus();
    bool StartKeyring();
    QProcessEnvironment Environment() const;

    TempFolder home_;
    QString busAddress_;
    QProcess bus_;
    QProcess keyring_;
    QString whyNot_;
};

}  // namespace nuv::test
