// The dynamic-IP history and the checked-IP file as a disk may hold them: any length, torn
// records, repeated addresses. Both are loaded, one use is recorded and the checked list is
// saved again; what was written must load back.
// Input: four address bytes and eight time bytes for the recorded use, then the content that
// both files start with.
#include <QtEndian>
#include <cstring>

#include "platform/Ipv4Text.h"
#include "storage/CheckedIpFile.h"
#include "storage/DynamicHistoryFile.h"
#include "support/FuzzInput.h"
#include "support/ScratchFolder.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    quint32 address = 0;
    const QByteArray addressBytes = in.Bytes(4);
    std::memcpy(&address, addressBytes.constData(), static_cast<size_t>(addressBytes.size()));
    QByteArray timeBytes = in.Bytes(8);
    timeBytes.resize(8, '\0');
    const qint64 time = qFromLittleEndian<qint64>(timeBytes.constData());
    const QByteArray content = in.Rest();

    static const QString historyPath = fuzz::ScratchFolder() + QStringLiteral("/DynamicIPUse");
    static const QString checkedPath = fuzz::ScratchFolder() + QStringLiteral("/CheckedIP");

    fuzz::WriteWholeFile(historyPath, content);
    DynamicHistory history = LoadDynamicHistory(historyPath);
    FUZZ_CHECK(history.size() <= content.size() / 16);
    RecordDynamicUse(historyPath, address, time, history);
    const QString text = Ipv4ToText(address);
    FUZZ_CHECK(history.value(text) == time);
    const DynamicHistory reloaded = LoadDynamicHistory(historyPath);
    FUZZ_CHECK(reloaded.contains(text) && reloaded.value(text) == time);

    fuzz::WriteWholeFile(checkedPath, content);
    QStringList checked;
    LoadCheckedIPs(checkedPath, checked);
    FUZZ_CHECK(checked.size() <= content.size() / 4);
    FUZZ_CHECK(SaveCheckedIPs(checkedPath, checked));
    QStringList again;
    LoadCheckedIPs(checkedPath, again);
    FUZZ_CHECK(again == checked);
    return 0;
}
