#pragma once

#include <QHash>
#include <QString>
#include <limits>

#include "platform/IniFile.h"

namespace nuv {

// The main window's mirrors of the settings file "NUVClientSetup.ini". Memory and file change
// together: whoever changes a value sets the member and writes its key at once.
struct SettingsMirror {
    // Section Option
    int RedialCount = 0;
    int RedialSeconds = 0;
    int RedialOnLinkFailure = 0;
    int LeakGuard = 1;  // block the Internet while no tunnel is up
    int AllowLan = 1;   // while blocked, keep the local network
    int Notify = 1;     // desktop notifications of switches and of the connection
    int BootStart = 0;
    bool UseHotKey = false;
    int HotKey = 0;
    // Section Entry
    int PharamSave = 0;
    int Protocol = 0;  // key "IsPPTP": 1 PPTP, 2 OpenVPN, 3 L2TP
    int ServiceType = 0;
    bool IsAutoChange = false;
    int AutoChangeSec = 0;
    QString ServerAddress;  // key "SERVER"
    QString CheckedIP;
    QString LastUsedIP;
    QString DynamicProductName;
    QString DynamicProductList;
    // Product name to product code, built from DynamicProductList.
    QHash<QString, QString> DynamicProductCodes;
};

// The settings file with its sections, keys and defaults.
class SettingsFile {
public:
    static constexpr int kMaxTextLength = 8191;
    // The automatic change's timer runs AutoChangeSec × 1000 ms in an int: a hand-edited value
    // at or below 0 would fire it on every turn of the event loop, one above this would
    // overflow. The load keeps the value inside.
    static constexpr int kMinAutoChangeSec = 1;
    static constexpr int kMaxAutoChangeSec = std::numeric_limits<int>::max() / 1000;

    explicit SettingsFile(QString path) : ini_(std::move(path)) {}

    const QString& path() const { return ini_.path(); }
    const IniFile& ini() const { return ini_; }

    // A new file gets the creation defaults, Option first, then Entry. The install folder is
    // not created here, so a missing folder leaves no file (and the load defaults apply).
    void WriteCreationDefaultsIfMissing() const;

    // Fills the mirrors in the order the client has always read them.
    void Load(SettingsMirror& mirror) const;

    // One key, written at the moment its value changes; failures are not reported.
    void WriteSetting(const QString& section, const QString& key, const QString& text) const;
    void WriteSetting(const QString& section, const QString& key, int value) const;

private:
    IniFile ini_;
};

// "name:code" items separated by ","; empty items are skipped, a later name replaces an
// earlier code. An empty list leaves the map as it is.
void BuildDynamicProductCodes(const QString& list, QHash<QString, QString>& codes);

}  // namespace nuv
