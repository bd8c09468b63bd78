#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "update/DueMove.h"

namespace nuv {

class PublisherSignature;

// The record of an update's moves that are still due: for each name, the size, SHA-256 and
// (for programs) the signature of the staged "<name>.tmp" that takes the place of "<name>" in
// the install folder. The updater writes it, whole, after every download and check and before
// the first move, and removes it after the last. An updater that is killed between two moves
// leaves the folder with old and new programs side by side; the record lets the next start of
// NuvUpdate finish the moves, and tells NuvClient that it must hand over to NuvUpdate before
// it runs on such a folder.
class MoveJournal {
public:
    explicit MoveJournal(QString folder);

    static QString FileName();
    QString Path() const;
    bool Exists() const;

    // Records `moves` as due; false when the record could not be written whole, and then
    // there is no record.
    bool Write(const QList<DueMove>& moves) const;
    // Carries out the recorded moves that are still due and removes the record. The record
    // lies in a folder others may have written, so it is trusted no further than it can be
    // checked: every name must be a release's file, every staged file must hold the recorded
    // bytes (or, once moved, its target must), and every program must pass the release rules
    // again with the recorded signature. Unless all of that holds, nothing moves, the staged
    // files of the record go, and `log` is told why. Without a record it does nothing.
    void Finish(const PublisherSignature& publisher,
                const std::function<void(const QString& line)>& log) const;
    void Remove() const;

private:
    QString folder_;
};

}  // namespace nuv
