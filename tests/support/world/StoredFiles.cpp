/*
 * Reads the client's stored files as raw bytes and judges whether a later snapshot still holds
 * usable data. StoredFiles::Take makes a snapshot, and UnchangedOrValid compares two of them,
 * sending only files whose bytes differ to the check for their format. Settings text goes through
 * Parse, whose result serves both SettingsValid and SettingsValue, while the vault is
 * test-decrypted with CCrypto. Nothing is kept between calls, so the caller must take the first
 * snapshot before the fault.
 */
#include "support/world/StoredFiles.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include "platform/TextCodec.h"
#include "storage/CCrypto.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// Any failure to open gives nullopt, so an unreadable file counts as absent; an empty file gives
// an empty array instead.
std::optional<QByteArray> ReadIfThere(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// A key listed here is checked for a number only if kCreatedKeys names it too.
const QStringList kIntegerKeys = {"RedialSeconds", "RedialOnLinkFailure", "BootStart", "UseHotKey",
                                  "HotKey",        "ServiceType",         "IsPPTP",    "PharamSave",
                                  "IsAutoChange",  "AutoChangeSec"};
// Each key must stand in its own section; text keys such as ID may have an empty value.
const QMap<QString, QStringList> kCreatedKeys = {
    {"Option", {"RedialSeconds", "RedialOnLinkFailure", "BootStart", "UseHotKey", "HotKey"}},
    {"Entry",
     {"ServiceType", "IsPPTP", "PharamSave", "ID", "SERVER", "LastUsedIP", "CheckedIP",
      "IsAutoChange", "AutoChangeSec"}},
};

// Section name → key → value, or a description of the first line that does not parse.
struct ParsedSettings {
    QMap<QString, QMap<QString, QString>> sections;
    // Needed because `sections` merges a repeated section and has no entry for one without keys.
    QMap<QString, int> sectionCount;
    QString error;
};

ParsedSettings Parse(const QByteArray& bytes) {
    ParsedSettings parsed;
    // Set before the loop, so a cut last line is reported ahead of any bad line. Empty input
    // passes here but fails SettingsValid, which finds no section.
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) parsed.error = QStringLiteral("last line cut");
    QString section;
    int number = 0;
    for (const QByteArray& raw : bytes.split('\n')) {
        ++number;
        const QString line = AnsiToWide(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
            ++parsed.sectionCount[section];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Catches a missing "=" (-1), an empty name such as "=5" (0) and a key ahead of the first
        // section. Parsing goes on, so later values can still be looked up.
        if (eq <= 0 || section.isEmpty()) {
            if (parsed.error.isEmpty())
                parsed.error = QStringLiteral("line %1 is not a key: %2").arg(number).arg(line);
            continue;
        }
        // Only the first "=" separates: "ID=a=b" stores "a=b". A repeated key keeps its last
        // value.
        parsed.sections[section].insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return parsed;
}

}  // namespace

StoredFiles StoredFiles::Take(const QString& installFolder) {
    const QDir folder(installFolder);
    // The order must match the fields of StoredFiles; all have the same type, so a swap would
    // still compile.
    return {ReadIfThere(folder.filePath("NUVClientSetup.ini")),
            ReadIfThere(folder.filePath("Encrypt.dat")),
            ReadIfThere(folder.filePath("DynamicIPUse")),
            ReadIfThere(folder.filePath("CheckedIP"))};
}

::testing::AssertionResult SettingsValid(const QByteArray& bytes) {
    const ParsedSettings parsed = Parse(bytes);
    if (!parsed.error.isEmpty()) return ::testing::AssertionFailure() << parsed.error.toStdString();
    // "-1" passes; an empty value or "1.5" does not.
    static const QRegularExpression kNumber(QStringLiteral("^-?\\d+$"));
    for (auto it = kCreatedKeys.begin(); it != kCreatedKeys.end(); ++it) {
        if (parsed.sectionCount.value(it.key()) != 1)
            return ::testing::AssertionFailure()
                   << "section " << it.key().toStdString() << " appears "
                   << parsed.sectionCount.value(it.key()) << " times";
        const QMap<QString, QString> keys = parsed.sections.value(it.key());
        for (const QString& key : it.value()) {
            if (!keys.contains(key))
                return ::testing::AssertionFailure() << "key " << key.toStdString() << " missing";
            if (kIntegerKeys.contains(key) && !kNumber.match(keys.value(key)).hasMatch())
                return ::testing::AssertionFailure()
                       << key.toStdString()
                       << " is not a number: " << keys.value(key).toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

// Ignores parse errors. Sections are searched in name order, so a key in both Entry and Option
// comes from Entry.
std::optional<QString> SettingsValue(const QByteArray& bytes, const QString& key) {
    const ParsedSettings parsed = Parse(bytes);
    for (const auto& keys : parsed.sections)
        if (keys.contains(key)) return keys.value(key);
    return std::nullopt;
}

::testing::AssertionResult VaultValid(const QByteArray& bytes,
                                      const std::optional<QString>& password) {
    ScriptedPrompt prompt;
    CCrypto vault(prompt);
    QString plain;
    if (!vault.SetKeyPhrase(QStringLiteral("KZQ")) || !vault.DecryptString(bytes, plain))
        return ::testing::AssertionFailure()
               << "the vault does not decrypt (" << bytes.size() << " bytes)";
    // Without `password`, any successful decryption is enough; an empty string is still compared.
    if (password && plain != *password)
        return ::testing::AssertionFailure() << "the vault holds another password";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult HistoryValid(const QByteArray& bytes) {
    // Looks at length only: 0 and 32 bytes pass, 40 leaves 8 over and fails.
    if (bytes.size() % 16 != 0)
        return ::testing::AssertionFailure() << "history of " << bytes.size() << " bytes";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CheckedValid(const QByteArray& bytes) {
    if (bytes.size() % 4 != 0)
        return ::testing::AssertionFailure() << "checked-IP file of " << bytes.size() << " bytes";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult UnchangedOrValid(const StoredFiles& before, const StoredFiles& after) {
    using Check = ::testing::AssertionResult (*)(const QByteArray&);
    // The references avoid copying the snapshots. VaultValid needs the lambda because its second
    // parameter, even with a default, does not fit the Check pointer type.
    const struct {
        const char* name;
        const std::optional<QByteArray>& was;
        const std::optional<QByteArray>& is;
        Check valid;
    } files[] = {
        {"NUVClientSetup.ini", before.settings, after.settings, &SettingsValid},
        {"Encrypt.dat", before.vault, after.vault,
         [](const QByteArray& b) { return VaultValid(b); }},
        {"DynamicIPUse", before.history, after.history, &HistoryValid},
        {"CheckedIP", before.checked, after.checked, &CheckedValid},
    };
    for (const auto& f : files) {
        if (f.was && !f.is) return ::testing::AssertionFailure() << f.name << " is gone";
        // Identical bytes pass even if they were invalid before the fault; a newly created file
        // differs from nullopt and is checked.
        if (!f.is || f.is == f.was) continue;
        if (const ::testing::AssertionResult valid = f.valid(*f.is); !valid)
            return ::testing::AssertionFailure() << f.name << ": " << valid.message();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace nuv::test
