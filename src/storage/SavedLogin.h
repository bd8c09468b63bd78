#pragma once

#include <QString>

#include "platform/IniFile.h"
#include "platform/Prompt.h"
#include "storage/CCrypto.h"
#include "storage/PasswordKeyring.h"

namespace nuv {

struct SavedLogin {
    QString id;
    QString password;
};

// Where the saved password lives: the desktop's keyring when one answers, otherwise the
// encrypted vault file. A password in the keyring leaves the file holding the encryption of the
// empty text, so a later run without a keyring finds an empty password and says nothing.
struct PasswordVault {
    const QString& path;  // the vault file
    CCrypto& cipher;
    PasswordKeyring& keyring;
};

// Writes PharamSave and ID ([Entry] of the settings file) and the password; returns the new
// PharamSave value (1 or 0) for the caller's member.
//
// With `save` false the ID is emptied, the keyring forgets the password and the file is
// overwritten with the encryption of the empty text rather than deleted. A keyring that
// refuses the password leaves it to the file. When the encryption fails the file is left as it
// was.
int SaveLogin(const IniFile& settings, const PasswordVault& vault, Prompt& prompt,
              const QString& id, const QString& password, bool save);

// The saved ID (at most 255 characters) and password. A password that the file still holds
// while a keyring answers moves into the keyring. Without a password in the keyring, a missing
// or unreadable vault file, or one that does not decrypt, is reported with a message and gives
// an empty password.
SavedLogin LoadSavedLogin(const IniFile& settings, const PasswordVault& vault, Prompt& prompt);

}  // namespace nuv
