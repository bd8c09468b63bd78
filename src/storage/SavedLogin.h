#pragma once

#include <QString>

#include "platform/IniFile.h"
#include "platform/Prompt.h"
#include "storage/CCrypto.h"

namespace nuv {

struct SavedLogin {
    QString id;
    QString password;
};

// Writes PharamSave and ID ([Entry] of the settings file) and the vault file; returns the new
// PharamSave value (1 or 0) for the caller's member.
//
// With `save` false the ID is emptied and the file is overwritten with the encryption of the
// empty text rather than deleted. When the encryption fails the file is left as it was.
int SaveLogin(const IniFile& settings, const QString& vaultPath, CCrypto& vault, Prompt& prompt,
              const QString& id, const QString& password, bool save);

// The saved ID (at most 255 characters) and password. A missing or unreadable vault file, or
// one that does not decrypt, is reported with a message and gives an empty password.
SavedLogin LoadSavedLogin(const IniFile& settings, const QString& vaultPath, CCrypto& vault,
                          Prompt& prompt);

}  // namespace nuv
