#include "storage/DynamicHistoryFile.h"

#include <QFile>
#include <QtEndian>
#include <cstring>

#include "platform/Ipv4Text.h"

namespace nuv {

namespace {

constexpr qsizetype kRecordSize = 16;
constexpr qsizetype kTimeOffset = 8;
// A history begun anew is sized once for a large IP list, so that it does not rehash while
// the addresses are used one by one.
constexpr qsizetype kHistoryCapacity = 65537;

// A network-order address is kept in memory exactly as its bytes go on disk, first number first.
quint32 AddressAt(const char* record) {
    quint32 address;
    std::memcpy(&address, record, sizeof address);
    return address;
}

qint64 TimeAt(const char* record) {
    return qFromLittleEndian<qint64>(record + kTimeOffset);
}

QByteArray MakeRecord(quint32 addressNetworkOrder, const char* reserved, qint64 time) {
    QByteArray record(kRecordSize, '\0');
    char* out = record.data();
    std::memcpy(out, &addressNetworkOrder, sizeof addressNetworkOrder);
    if (reserved != nullptr) std::memcpy(out + 4, reserved, 4);
    qToLittleEndian<qint64>(time, out + kTimeOffset);
    return record;
}

}  // namespace

DynamicHistory LoadDynamicHistory(const QString& path) {
    DynamicHistory history;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return history;
    const QByteArray content = file.readAll();
    // Sized for every record of the file at once, so that loading does not rehash on the way.
    history.reserve(content.size() / kRecordSize);
    for (qsizetype at = 0; at + kRecordSize <= content.size(); at += kRecordSize) {
        const char* record = content.constData() + at;
        history.insert(Ipv4ToText(AddressAt(record)), TimeAt(record));
    }
    return history;
}

void RecordDynamicUse(const QString& path, quint32 addressNetworkOrder, qint64 time,
                      DynamicHistory& history) {
    history.insert(Ipv4ToText(addressNetworkOrder), time);

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return;  // creates, never truncates
    const QByteArray content = file.readAll();
    const qsizetype complete = content.size() / kRecordSize * kRecordSize;
    bool found = false;
    for (qsizetype at = 0; at < complete; at += kRecordSize) {
        const char* record = content.constData() + at;
        if (AddressAt(record) != addressNetworkOrder) continue;
        // A file written elsewhere may hold the address twice, and loading keeps the last
        // record's time: every record of the address gets the new time.
        if (file.seek(at)) file.write(MakeRecord(addressNetworkOrder, record + 4, time));
        found = true;
    }
    if (found) return;
    // A new record goes right after the last complete one: appending behind a torn tail would
    // shift it and every later record off the 16-byte grid, losing them at the next load.
    if (file.seek(complete)) file.write(MakeRecord(addressNetworkOrder, nullptr, time));
}

void ResetDynamicHistoryFile(const QString& path, quint32 addressNetworkOrder, qint64 time,
                             DynamicHistory& history) {
    history.clear();
    history.reserve(kHistoryCapacity);
    QFile::remove(path);
    RecordDynamicUse(path, addressNetworkOrder, time, history);
}

}  // namespace nuv
