#include "update/MoveJournal.h"

#include <QFile>

#include "platform/ReplaceFile.h"
#include "update/StagedDownloads.h"

namespace nuv {
namespace {

// First line of a record; a file without it is not one and is only removed.
const QByteArray kHeader = "NuvUpdate moves 1\n";

}  // namespace

MoveJournal::MoveJournal(QString folder) : folder_(std::move(folder)) {}

QString MoveJournal::FileName() {
    return QStringLiteral("NuvUpdate.moves");
}

QString MoveJournal::Path() const {
    return folder_ + u'/' + FileName();
}

bool MoveJournal::Exists() const {
    return QFile::exists(Path());
}

bool MoveJournal::Write(const QStringList& names) const {
    QByteArray text = kHeader;
    for (const QString& name : names) text += name.toUtf8() + '\n';
    // Replaced in one rename: a record is complete or absent, never cut short.
    return ReplaceFile(Path(), text);
}

void MoveJournal::Finish() const {
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray text = file.readAll();
    file.close();
    if (text.startsWith(kHeader)) {
        QStringList names;
        for (const QByteArray& line : text.mid(kHeader.size()).split('\n'))
            if (!line.isEmpty()) names << QString::fromUtf8(line);
        // The record lies in the install folder like the programs themselves; still, a name
        // that would leave the folder is not followed.
        QStringList due;
        for (const QString& name : names)
            if (StagedDownloads::AcceptableName(name, names)) due << name;
        StagedDownloads::MoveStaged(folder_, due);
    }
    Remove();
}

void MoveJournal::Remove() const {
    QFile::remove(Path());
}

}  // namespace nuv
