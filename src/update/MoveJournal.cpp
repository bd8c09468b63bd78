/*
 * Keeps the list of due file moves as a small text file in the install folder and finishes them
 * after an interruption. Write stores the list; Finish reads it back, checks every entry against
 * the files on disk, and only then hands the remaining moves to StagedDownloads. One bad entry
 * drops the whole record along with its staged files.
 */
#include "update/MoveJournal.h"

#include <QFile>
#include <optional>

#include "platform/ReplaceFile.h"
#include "update/ReleaseFiles.h"
#include "update/StagedDownloads.h"

namespace nuv {
namespace {

// First line of a record; a file without it is not one and is only removed. Each further line
// is "<name>\t<size>\t<sha256 hex>\t<signature hex>".
const QByteArray kHeader = "NuvUpdate moves 2\n";
// A record names a release's few files; a larger file is not one.
constexpr qint64 kLargestRecord = 64 * 1024;

std::optional<QList<DueMove>> Parse(const QByteArray& text) {
    if (!text.startsWith(kHeader)) return std::nullopt;
    QList<DueMove> moves;
    for (const QByteArray& line : text.mid(kHeader.size()).split('\n')) {
        // The newline that ends the last line leaves an empty piece after the split.
        if (line.isEmpty()) continue;
        const QList<QByteArray> fields = line.split('\t');
        // Data files have an empty signature, but their line still ends in a third tab, so it
        // splits into four fields too.
        if (fields.size() != 4) return std::nullopt;
        bool number = false;
        DueMove move{QString::fromUtf8(fields[0]), fields[1].toLongLong(&number),
                     QByteArray::fromHex(fields[2]), QByteArray::fromHex(fields[3])};
        if (!number || move.size < 0 || move.sha256.size() != 32) return std::nullopt;
        moves << move;
    }
    return moves;
}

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

bool MoveJournal::Write(const QList<DueMove>& moves) const {
    QByteArray text = kHeader;
    for (const DueMove& move : moves)
        text += move.name.toUtf8() + '\t' + QByteArray::number(move.size) + '\t' +
                move.sha256.toHex() + '\t' + move.signature.toHex() + '\n';
    // Replaced in one rename: a record is complete or absent, never cut short.
    return ReplaceFile(Path(), text);
}

void MoveJournal::Finish(const PublisherSignature& publisher,
                         const std::function<void(const QString& line)>& log) const {
    QFile file(Path());
    if (!file.exists()) return;
    std::optional<QList<DueMove>> moves;
    // A record that cannot be opened or is too large leaves `moves` unset, just like one that does
    // not parse.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kLargestRecord)
        moves = Parse(file.readAll());
    file.close();
    const auto drop = [&](const QString& why) {
        if (log) log(QStringLiteral("업데이트 이동 기록을 따르지 않고 지웠습니다: %1").arg(why));
        if (moves)
            for (const DueMove& move : *moves)
                if (ReleaseFileKindOf(move.name))
                    QFile::remove(folder_ + u'/' + move.name + ".tmp");
        Remove();
    };
    if (!moves) return drop(QStringLiteral("%1 is not a record of moves").arg(FileName()));

    QList<DueMove> due;
    for (const DueMove& move : *moves) {
        if (!ReleaseFileKindOf(move.name))
            return drop(QStringLiteral("%1 is not a file of a release").arg(move.name));
        const QString staged = folder_ + u'/' + move.name + ".tmp";
        if (!QFile::exists(staged)) {
            // Moved before the kill: the target holds the recorded bytes.
            if (move.Matches(folder_ + u'/' + move.name)) continue;
            return drop(QStringLiteral("%1.tmp is missing").arg(move.name));
        }
        if (!move.Matches(staged))
            return drop(QStringLiteral("%1.tmp differs from the record").arg(move.name));
        if (const auto refusal =
                StagedFileRefusal(publisher, folder_, move.name, staged, move.signature))
            return drop(*refusal);
        due << move;
    }
    StagedDownloads::MoveStaged(folder_, due);
    // Removed only after the moves, so a kill during them leaves the record for another Finish.
    Remove();
}

void MoveJournal::Remove() const {
    QFile::remove(Path());
}

}  // namespace nuv
