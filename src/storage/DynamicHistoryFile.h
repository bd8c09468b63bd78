#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

namespace nuv {

// When each dynamic address was last used: dotted address -> seconds since 1970 UTC.
using DynamicHistory = QHash<QString, qint64>;

// The history file is a run of 16-byte records with no header, in the order the addresses were
// first used: 4 address bytes in network order, 4 reserved bytes (zero when written by us,
// left as found otherwise), 8 bytes of signed little-endian time. A trailing part shorter than
// a record is ignored. Failures to open or write are silent: the list works without history.

// The whole file; a later record for the same address replaces the earlier time. A missing or
// unreadable file gives an empty history.
DynamicHistory LoadDynamicHistory(const QString& path);

// Stores `time` for the address: rewrites its record in place (each of them, should the file
// hold it more than once), or appends a record. The file is created when missing and never
// truncated. `history` is updated in any case.
void RecordDynamicUse(const QString& path, quint32 addressNetworkOrder, qint64 time,
                      DynamicHistory& history);

// Forgets every use: empties the history, deletes the file, then records the address in use
// (255.255.255.255 when there is none) with `time`, leaving a file of one record.
void ResetDynamicHistoryFile(const QString& path, quint32 addressNetworkOrder, qint64 time,
                             DynamicHistory& history);

}  // namespace nuv
