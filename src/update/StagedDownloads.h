#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "webapi/FileDownloader.h"

namespace nuv {

class PublisherSignature;

// The files of one download list, fetched into a folder as "<name>.tmp" and put in place only
// together: nothing is replaced unless every file arrived and every program among them carries
// the publisher's signature. Used by every download of files into the install folder.
class StagedDownloads {
public:
    // A list answer: download addresses separated by ",", nothing trimmed. An empty piece is a
    // placeholder that counts but fetches nothing, so "a,b," has three entries.
    static QStringList SplitList(const QString& answer);
    // The name a download lands under: the part after the last "/", or the whole entry.
    static QString FileName(const QString& entry);
    // The file names of a list's non-empty entries, in order.
    static QStringList FileNames(const QStringList& entries);
    // A name that stays a plain file of the folder ("", "." and ".." name the folder or its
    // parent) and is not the temporary file of another name of the same list, whose move
    // would put unchecked content under a checked name.
    static bool AcceptableName(const QString& name, const QStringList& listNames);

    StagedDownloads(FileDownloader& downloader, const PublisherSignature& publisher,
                    QString folder);

    // Downloads `entry` to "<name>.tmp" in the folder. The temporary file belongs to the run
    // from the first attempt on, so Discard removes it whatever happened.
    bool Fetch(const QString& entry, const QString& name, const FileDownloader::Progress& progress);
    // True when every staged program has a valid signature at its address + ".sig". Without
    // the publisher's key no program passes.
    bool CheckPrograms();
    // Removes every temporary file of the run.
    void Discard();
    // Moves every staged file over its name. rename(2) replaces the old file in one step,
    // also a program that is running; a failed move leaves the old file as it was and removes
    // the temporary one. Only signed programs become executable; every other file loses the
    // execute bit. Every file gets its final permissions first; then `recordMoves`, when
    // given, is told the names before the first move, and when it fails nothing is moved, the
    // run's temporary files go and the result is false.
    bool PutInPlace(const std::function<bool(const QStringList& names)>& recordMoves = {});
    // Moves "<name>.tmp" over "<name>" in `folder` for each name whose staged file is there,
    // in order; a move that fails removes the staged file.
    static void MoveStaged(const QString& folder, const QStringList& names);

    QString TemporaryPath(const QString& name) const;

private:
    struct Staged {
        QString entry;
        QString name;
        bool program = false;
    };

    FileDownloader& downloader_;
    const PublisherSignature& publisher_;
    QString folder_;
    std::vector<Staged> staged_;
    QStringList temporaryFiles_;
};

}  // namespace nuv
