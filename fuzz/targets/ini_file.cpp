// The settings file as a disk may hold it, hand-edited or torn: a key is read as text and as a
// number, then one key is written back the way the client writes it. The written key must
// read back as written and the other key must read as before.
// Input: the key to write (bit 7: with a value the format keeps as it is), the key to compare,
// the value up to the first NUL, then the file's content.
#include <array>

#include "platform/IniFile.h"
#include "support/FuzzInput.h"
#include "support/ScratchFolder.h"

using namespace nuv;

namespace {

struct Key {
    const char* section;
    const char* name;
};

// Every key the client reads or writes.
constexpr std::array<Key, 17> kKeys{{
    {"Option", "RedialCount"},
    {"Option", "RedialSeconds"},
    {"Option", "RedialOnLinkFailure"},
    {"Option", "BootStart"},
    {"Option", "UseHotKey"},
    {"Option", "HotKey"},
    {"Entry", "ServiceType"},
    {"Entry", "IsPPTP"},
    {"Entry", "PharamSave"},
    {"Entry", "ID"},
    {"Entry", "SERVER"},
    {"Entry", "LastUsedIP"},
    {"Entry", "CheckedIP"},
    {"Entry", "IsAutoChange"},
    {"Entry", "AutoChangeSec"},
    {"Entry", "DynamicProductName"},
    {"Entry", "DynamicProductList"},
}};

// A value no file can hold tells a missing key from an empty one.
QString Read(const IniFile& ini, const Key& key) {
    return ini.ReadString(QLatin1String(key.section), QLatin1String(key.name),
                          QString(QChar(u'\n')));
}

// A value that the format stores unchanged: no blanks or quotes at its ends, no line break,
// every character in code page 949.
QString KeptValue(const QByteArray& bytes) {
    static const QString kAlphabet = QStringLiteral("0123456789.:,@-_abcXYZ가나다누브존");
    QString value;
    for (const char b : bytes) value += kAlphabet[static_cast<uint8_t>(b) % kAlphabet.size()];
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const uint8_t steer = in.Byte();
    const Key& key = kKeys[(steer & 0x7F) % kKeys.size()];
    const Key& other = kKeys[in.Byte() % kKeys.size()];
    const QByteArray valueBytes = in.Until('\0');
    const bool kept = (steer & 0x80) != 0;
    const QString value = kept ? KeptValue(valueBytes) : fuzz::Utf16Units(valueBytes);

    static const QString path = fuzz::ScratchFolder() + QStringLiteral("/NUVClientSetup.ini");
    fuzz::WriteWholeFile(path, in.Rest());

    // The file is read anew for every key, so one key read both ways stands for the load.
    const IniFile ini(path);
    const QString otherBefore = Read(ini, other);
    ini.ReadInt(QLatin1String(other.section), QLatin1String(other.name), 0);
    FUZZ_CHECK(ini.WriteString(QLatin1String(key.section), QLatin1String(key.name), value));
    if (kept) FUZZ_CHECK(Read(ini, key) == value);
    if (&other != &key) FUZZ_CHECK(Read(ini, other) == otherBefore);
    return 0;
}
