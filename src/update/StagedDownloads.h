#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "update/DueMove.h"
#include "webapi/FileDownloader.h"

namespace nuv {

class PublisherSignature;

// The files of one download list, fetched into a folder as "<name>.tmp" and put in place only
// together: nothing is replaced unless every file arrived and passed the release rules (a
// release's name, and for programs the publisher's signature, their own name and a newer
// version). Used by every download of files into the install folder.
class StagedDownloads {
public:
    // A list answer: download addresses separated by ",", nothing trimmed. An empty piece is a
    // placeholder that counts but fetches nothing, so "a,b," has three entries.
    static QStringList SplitList(const QString& answer);
    // The name a download lands under: the part after the last "/", or the whole entry.
    static QString FileName(const QString& entry);

    StagedDownloads(FileDownloader& downloader, const PublisherSignature& publisher,
                    QString folder);

    // Downloads `entry` to "<name>.tmp" in the folder. The temporary file belongs to the run
    // from the first attempt on, so Discard removes it whatever happened.
    bool Fetch(const QString& entry, const QString& name, const FileDownloader::Progress& progress);
    // Why a staged file may not go in place, or nothing when all may (ReleaseFiles.h). A
    // program's signature is fetched from its address + ".sig"; without the publisher's key no
    // program passes.
    std::optional<QString> CheckFiles();
    // Removes every temporary file of the run.
    void Discard();
    // Moves every staged file over its name. rename(2) replaces the old file in one step,
    // also a program that is running; a failed move leaves the old file as it was and removes
    // the temporary one. Only signed programs become executable; every other file loses the
    // execute bit. Every file gets its final permissions first; then `recordMoves`, when
    // given, is told the moves before the first one, and when it fails nothing is moved, the
    // run's temporary files go and the result is false.
    bool PutInPlace(const std::function<bool(const QList<DueMove>& moves)>& recordMoves = {});
    // Moves "<name>.tmp" over "<name>" in `folder` for each move whose staged file holds the
    // recorded bytes, in order; a staged file that differs, or whose move fails, is removed.
    static void MoveStaged(const QString& folder, const QList<DueMove>& moves);

    QString TemporaryPath(const QString& name) const;

private:
    struct Staged {
        QString entry;
        QString name;
        QByteArray signature;  // programs only
    };

    FileDownloader& downloader_;
    const PublisherSignature& publisher_;
    QString folder_;
    std::vector<Staged> staged_;
    QStringList temporaryFiles_;
};

}  // namespace nuv
