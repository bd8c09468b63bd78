#pragma once

#include <QString>
#include <QStringList>

namespace nuv {

// The addresses whose check box is set in the IP list: a run of 4-byte records, each an IPv4
// address in network order, in list order, no header. A trailing part shorter than a record
// is ignored.

// Appends the file's addresses as dotted text to `checked`, skipping texts already there. A
// missing or unreadable file adds nothing.
void LoadCheckedIPs(const QString& path, QStringList& checked);

// Writes the file anew from `checked`. A text that is not a dotted address is written as
// 255.255.255.255 (and reads back as that text). Returns false, silently for the user, when
// the file cannot be created or written.
bool SaveCheckedIPs(const QString& path, const QStringList& checked);

}  // namespace nuv
