#pragma once

#include <QString>

#include "platform/IniFile.h"
#include "platform/Prompt.h"
#include "storage/CCrypto.h"
#include "storage/PasswordKeyring.h"
#include "storage/SavedLogin.h"

namespace nuv {

// Who is logged in: the account as typed and as the tunnel knows it ("NUV@" + ID), its parent
// account and dynamic product, and the vault that keeps a saved password. Only this object
// writes these fields; the login roads decide when.
class LoginAccount {
public:
    explicit LoginAccount(Prompt& prompt) : vault_(prompt) {}
    LoginAccount(const LoginAccount&) = delete;
    LoginAccount& operator=(const LoginAccount&) = delete;

    const QString& ParentId{parentId_};
    const QString& UserId{userId_};
    const QString& Password{password_};
    const QString& DynamicProductCode{dynamicProductCode_};
    const CCrypto& Vault{vault_};
    const QString& VaultPath{vaultPath_};

    // The ID and password as the subscriber typed them (or as they were saved).
    void SetTyped(const QString& id, const QString& password) {
        userId_ = id;
        password_ = password;
    }
    void SetParent(const QString& parentId) { parentId_ = parentId; }
    void SetProduct(const QString& productCode) { dynamicProductCode_ = productCode; }
    // The name the tunnel and the session server know: "NUV@" and the typed ID.
    void Qualify(const QString& typedId) {
        userId_ = QStringLiteral("%1@%2").arg(QStringLiteral("NUV"), typedId);
    }

    void SetKeyPhrase(const QString& phrase) { vault_.SetKeyPhrase(phrase); }
    void SetVaultPath(const QString& path) { vaultPath_ = path; }
    // The desktop's keyring; without one the vault file alone keeps the password.
    void SetKeyring(PasswordKeyring* keyring) { keyring_ = keyring ? keyring : &noKeyring_; }
    // The vault's own failures are told through `prompt` by the storage layer.
    int SaveLogin(const IniFile& settings, Prompt& prompt, const QString& id,
                  const QString& password, bool save) {
        return ::nuv::SaveLogin(settings, {vaultPath_, vault_, *keyring_}, prompt, id, password,
                                save);
    }
    SavedLogin LoadSavedLogin(const IniFile& settings, Prompt& prompt) {
        return ::nuv::LoadSavedLogin(settings, {vaultPath_, vault_, *keyring_}, prompt);
    }

private:
    QString parentId_;
    QString userId_;
    QString password_;
    QString dynamicProductCode_;
    CCrypto vault_;
    QString vaultPath_;
    NoPasswordKeyring noKeyring_;
    PasswordKeyring* keyring_ = &noKeyring_;
};

}  // namespace nuv
