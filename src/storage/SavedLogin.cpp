#include "storage/SavedLogin.h"

#include <QFile>
#include <optional>

#include "platform/ReplaceFile.h"

namespace nuv {
namespace {

const QString kSection = QStringLiteral("Entry");
const QString kSaveKey = QStringLiteral("PharamSave");
const QString kIdKey = QStringLiteral("ID");
constexpr int kMaxIdChars = 255;

// Replaces the vault file as a whole: a crash or a full disk leaves either the old file or
// the new one. The file is readable by its owner only, also when it existed before with wider
// permissions. A file that cannot be written stays as it was; there is nothing useful to tell
// the user.
bool WriteVaultFile(const QString& path, const QByteArray& ciphertext) {
    return ReplaceFile(path, ciphertext, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The file's password, or none when the file is missing or does not decrypt; says nothing.
std::optional<QString> ReadVaultFile(const PasswordVault& vault) {
    QFile file(vault.path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QString password;
    if (!vault.cipher.DecryptString(file.readAll(), password)) return std::nullopt;
    return password;
}

// Once the keyring holds the password the file keeps only the empty text. Were an older
// password left in it, the next load would take it for one saved without a keyring and move
// it over the newer one; a file that cannot be emptied goes.
void EmptyVaultFile(const PasswordVault& vault) {
    QByteArray ciphertext;
    if (vault.cipher.HasKey() && vault.cipher.EncryptString(QString(), ciphertext) &&
        WriteVaultFile(vault.path, ciphertext))
        return;
    QFile::remove(vault.path);
}

}  // namespace

int SaveLogin(const IniFile& settings, const PasswordVault& vault, Prompt& prompt,
              const QString& id, const QString& password, bool save) {
    settings.WriteString(kSection, kSaveKey, save ? QStringLiteral("1") : QStringLiteral("0"));
    settings.WriteString(kSection, kIdKey, save ? id : QString());

    if (save && vault.keyring.Available() && vault.keyring.Store(id, password)) {
        EmptyVaultFile(vault);
        return 1;
    }
    // The file keeps the password now (or nothing): an older one in the keyring must not
    // outlive it.
    if (vault.keyring.Available()) vault.keyring.Clear();

    QByteArray ciphertext;
    if (vault.cipher.EncryptString(save ? password : QString(), ciphertext)) {
        WriteVaultFile(vault.path, ciphertext);
    } else {
        // The old file stays: truncating it would lose a password that still decrypts.
        PromptRequest request;
        request.text = QStringLiteral("패스워드 암호화에 실패하였습니다.");
        request.systemModal = true;
        prompt.Show(request);
    }
    return save ? 1 : 0;
}

SavedLogin LoadSavedLogin(const IniFile& settings, const PasswordVault& vault, Prompt& prompt) {
    SavedLogin login;
    login.id = settings.ReadString(kSection, kIdKey, QString(), kMaxIdChars);

    if (vault.keyring.Available()) {
        // Every save into the keyring empties the file, so a password in the file is newer
        // than the keyring's: saved by a run without a keyring, or by an older release.
        const std::optional<QString> fromFile = ReadVaultFile(vault);
        if (fromFile && !fromFile->isEmpty()) {
            if (vault.keyring.Store(login.id, *fromFile)) EmptyVaultFile(vault);
            login.password = *fromFile;
            return login;
        }
        if (std::optional<QString> stored = vault.keyring.Lookup(login.id)) {
            login.password = *stored;
            return login;
        }
    }

    QFile file(vault.path);
    if (!file.open(QIODevice::ReadOnly)) {
        prompt.Notify(QStringLiteral("Couldn't open file."));
        return login;
    }
    const QByteArray ciphertext = file.readAll();
    file.close();

    QString password;
    if (vault.cipher.DecryptString(ciphertext, password))
        login.password = password;
    else
        prompt.Notify(QStringLiteral("패스워드를 복호화하는데 실패하였습니다."));
    return login;
}

}  // namespace nuv
