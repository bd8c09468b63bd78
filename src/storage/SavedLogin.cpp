#include "storage/SavedLogin.h"

#include <QFile>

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
void WriteVaultFile(const QString& path, const QByteArray& ciphertext) {
    ReplaceFile(path, ciphertext, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

int SaveLogin(const IniFile& settings, const QString& vaultPath, CCrypto& vault, Prompt& prompt,
              const QString& id, const QString& password, bool save) {
    settings.WriteString(kSection, kSaveKey, save ? QStringLiteral("1") : QStringLiteral("0"));
    settings.WriteString(kSection, kIdKey, save ? id : QString());

    QByteArray ciphertext;
    if (vault.EncryptString(save ? password : QString(), ciphertext)) {
        WriteVaultFile(vaultPath, ciphertext);
    } else {
        // The old file stays: truncating it would lose a password that still decrypts.
        PromptRequest request;
        request.text = QStringLiteral("패스워드 암호화에 실패하였습니다.");
        request.systemModal = true;
        prompt.Show(request);
    }
    return save ? 1 : 0;
}

SavedLogin LoadSavedLogin(const IniFile& settings, const QString& vaultPath, CCrypto& vault,
                          Prompt& prompt) {
    SavedLogin login;
    login.id = settings.ReadString(kSection, kIdKey, QString(), kMaxIdChars);

    QFile file(vaultPath);
    if (!file.open(QIODevice::ReadOnly)) {
        prompt.Notify(QStringLiteral("Couldn't open file."));
        return login;
    }
    const QByteArray ciphertext = file.readAll();
    file.close();

    QString password;
    if (vault.DecryptString(ciphertext, password))
        login.password = password;
    else
        prompt.Notify(QStringLiteral("패스워드를 복호화하는데 실패하였습니다."));
    return login;
}

}  // namespace nuv
