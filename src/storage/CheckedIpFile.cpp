#include "storage/CheckedIpFile.h"

#include <QFile>
#include <QSet>
#include <cstring>

#include "platform/Ipv4Text.h"
#include "platform/ReplaceFile.h"

namespace nuv {

namespace {
constexpr qsizetype kRecordSize = 4;
}  // namespace

void LoadCheckedIPs(const QString& path, QStringList& checked) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray content = file.readAll();
    QSet<QString> present(checked.cbegin(), checked.cend());
    for (qsizetype at = 0; at + kRecordSize <= content.size(); at += kRecordSize) {
        // A network-order address is kept in memory exactly as its bytes are on disk.
        quint32 address;
        std::memcpy(&address, content.constData() + at, kRecordSize);
        const QString text = Ipv4ToText(address);
        if (present.contains(text)) continue;
        present.insert(text);
        checked.append(text);
    }
}

bool SaveCheckedIPs(const QString& path, const QStringList& checked) {
    QByteArray content(checked.size() * kRecordSize, '\0');
    char* out = content.data();
    for (const QString& text : checked) {
        const quint32 address = Ipv4FromText(text);
        std::memcpy(out, &address, kRecordSize);
        out += kRecordSize;
    }
    // Replaced whole: emptied first and then written, a list that did not fit a full disk
    // lost the old one and kept only part of the new.
    return ReplaceFile(path, content);
}

}  // namespace nuv
