/*
 * Stores remote-access entries as sections of an INI file and reads them back. Both directions
 * walk one table of numeric fields, so a key added there is written and read alike, while the two
 * text fields are handled by name.
 */
#include "tunnel/RasPhoneBook.h"

#include <QFileInfo>

#include "platform/IniFile.h"

namespace nuv {

namespace {

// Every field the client sets, in the order the file lists them.
struct NumberField {
    const char* key;
    quint32 RasEntry::*field;
    bool hex;
};

const NumberField kNumberFields[] = {
    {"Options", &RasEntry::options, true},
    {"NetProtocols", &RasEntry::netProtocols, false},
    {"FramingProtocol", &RasEntry::framingProtocol, false},
    {"Type", &RasEntry::type, false},
    {"EncryptionType", &RasEntry::encryptionType, false},
    {"VpnStrategy", &RasEntry::vpnStrategy, false},
    {"Options2", &RasEntry::options2, true},
};

QString NumberText(quint32 value, bool hex) {
    // Eight padded digits after the prefix: 16 becomes "0x00000010" in hexadecimal and "16" in
    // decimal.
    return hex ? QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'))
               : QString::number(value);
}

}  // namespace

int WriteRasEntry(const QString& phoneBook, const QString& entryName, const RasEntry& entry) {
    const IniFile ini(phoneBook);
    bool ok =
        ini.WriteString(entryName, QStringLiteral("LocalPhoneNumber"), entry.localPhoneNumber);
    ok = ok && ini.WriteString(entryName, QStringLiteral("DeviceType"), entry.deviceType);
    // After the first failed write, ok short-circuits the remaining ones; keys already written are
    // not rolled back.
    for (const NumberField& f : kNumberFields)
        ok = ok &&
             ini.WriteString(entryName, QLatin1String(f.key), NumberText(entry.*(f.field), f.hex));
    return ok ? ras::kSuccess : ras::kErrorCannotOpenPhonebook;
}

int ReadRasEntry(const QString& phoneBook, const QString& entryName, RasEntry* entry) {
    const IniFile ini(phoneBook);
    // A section without its phone number was never written by WriteRasEntry.
    const QString missing = QStringLiteral("\x01");
    if (!QFileInfo::exists(phoneBook) ||
        ini.ReadString(entryName, QStringLiteral("LocalPhoneNumber"), missing) == missing)
        return ras::kErrorCannotFindPhonebookEntry;
    // Filled locally, so the caller's entry stays untouched when the lookup above fails.
    RasEntry e;
    e.localPhoneNumber = ini.ReadString(entryName, QStringLiteral("LocalPhoneNumber"));
    e.deviceType = ini.ReadString(entryName, QStringLiteral("DeviceType"));
    // Base 0 lets the prefix decide, so "0x00000010" and "16" both read as 16. A key with missing
    // or unparsable text gives 0.
    for (const NumberField& f : kNumberFields)
        e.*(f.field) = ini.ReadString(entryName, QLatin1String(f.key)).toUInt(nullptr, 0);
    *entry = e;
    return ras::kSuccess;
}

}  // namespace nuv
