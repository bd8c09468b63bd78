/*
 * Keeps the client's settings in an INI file and copies them into a SettingsMirror. A first run
 * seeds the file with starting values, a load then reads every mirrored key, and later changes are
 * written one key at a time through the text form of WriteSetting. Seeding has to come before
 * loading, because the load's own fallbacks differ: RedialSeconds is 30 in a seeded file but 0
 * when the key is absent.
 */
#include "storage/Settings.h"

#include <QFileInfo>
#include <algorithm>

namespace nuv {
namespace {

const QString kOption = QStringLiteral("Option");
const QString kEntry = QStringLiteral("Entry");

}  // namespace

void SettingsFile::WriteCreationDefaultsIfMissing() const {
    // Only the file's existence counts: an existing file that lacks some keys is not topped up,
    // and those keys take the fallbacks in Load.
    if (QFileInfo::exists(path())) return;
    static const struct {
        const QString& section;
        const char* key;
        const char* value;
    } kDefaults[] = {
        {kOption, "RedialSeconds", "30"},  {kOption, "RedialOnLinkFailure", "1"},
        {kOption, "BootStart", "0"},       {kOption, "UseHotKey", "0"},
        {kOption, "HotKey", "80"},         {kEntry, "ServiceType", "1"},
        {kEntry, "IsPPTP", "1"},           {kEntry, "PharamSave", "0"},
        {kEntry, "ID", ""},                {kEntry, "SERVER", ""},
        {kEntry, "LastUsedIP", ""},        {kEntry, "CheckedIP", ""},
        {kEntry, "IsAutoChange", "0"},     {kEntry, "AutoChangeSec", "300"},
    };
    for (const auto& d : kDefaults)
        WriteSetting(d.section, QString::fromLatin1(d.key), QString::fromLatin1(d.value));
}

void SettingsFile::Load(SettingsMirror& m) const {
    auto number = [this](const QString& section, const char* key, int fallback) {
        return ini_.ReadInt(section, QString::fromLatin1(key), fallback);
    };
    auto text = [this](const char* key) {
        return ini_.ReadString(kEntry, QString::fromLatin1(key), {}, kMaxTextLength);
    };
    m.RedialCount = number(kOption, "RedialCount", 0);
    m.RedialSeconds = number(kOption, "RedialSeconds", 0);
    m.RedialOnLinkFailure = number(kOption, "RedialOnLinkFailure", 0);
    m.BootStart = number(kOption, "BootStart", 0);
    // Not among the creation defaults: written only when the subscriber changes them.
    m.LeakGuard = number(kOption, "LeakGuard", 1);
    m.AllowLan = number(kOption, "AllowLan", 1);
    m.Notify = number(kOption, "Notify", 1);
    m.PharamSave = number(kEntry, "PharamSave", 0);
    m.Protocol = number(kEntry, "IsPPTP", 1);
    m.ServiceType = number(kEntry, "ServiceType", 1);
    m.IsAutoChange = number(kEntry, "IsAutoChange", 0) > 0;
    // A stored 0 becomes 1 and 3000000 becomes 2147483. An absent key gives 500, not the 300 of a
    // seeded file.
    m.AutoChangeSec =
        std::clamp(number(kEntry, "AutoChangeSec", 500), kMinAutoChangeSec, kMaxAutoChangeSec);
    m.LastUsedIP = text("LastUsedIP");
    m.CheckedIP = text("CheckedIP");
    m.ServerAddress = text("SERVER");
    m.DynamicProductName = text("DynamicProductName");
    m.DynamicProductList = text("DynamicProductList");
    // Needs the list read just above. If that is empty, codes from an earlier load into the same
    // mirror stay.
    BuildDynamicProductCodes(m.DynamicProductList, m.DynamicProductCodes);
    m.UseHotKey = number(kOption, "UseHotKey", 0) > 0;
    m.HotKey = number(kOption, "HotKey", 80);
}

void SettingsFile::WriteSetting(const QString& section, const QString& key,
                                const QString& text) const {
    ini_.WriteString(section, key, text);
}

void SettingsFile::WriteSetting(const QString& section, const QString& key, int value) const {
    // The QString argument selects the text overload, so this does not call itself.
    WriteSetting(section, key, QString::number(value));
}

void BuildDynamicProductCodes(const QString& list, QHash<QString, QString>& codes) {
    if (list.isEmpty()) return;
    codes.clear();
    for (const QString& item : list.split(u',', Qt::SkipEmptyParts)) {
        // value() yields an empty string for a missing piece, so "A:1,,B,A:2" gives A the code 2
        // and B an empty code; in "A:1:x" the part after the second colon is dropped.
        const QStringList pieces = item.split(u':');
        codes.insert(pieces.value(0), pieces.value(1));
    }
}

}  // namespace nuv
