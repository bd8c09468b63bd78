#pragma once

#include <QString>
#include <QStringList>

namespace nuv {

// The record of an update's moves that are still due: the names whose staged "<name>.tmp"
// takes the place of "<name>" in the install folder. The updater writes it, whole, after
// every download and signature check and before the first move, and removes it after the
// last. An updater that is killed between two moves leaves the folder with old and new
// programs side by side; the record lets the next start of NuvUpdate finish the moves, and
// tells NuvClient that it must hand over to NuvUpdate before it runs on such a folder.
class MoveJournal {
public:
    explicit MoveJournal(QString folder);

    static QString FileName();
    QString Path() const;
    bool Exists() const;

    // Records `names` as due; false when the record could not be written whole, and then
    // there is no record.
    bool Write(const QStringList& names) const;
    // Carries out the recorded moves that are still due (a staged file that is gone was
    // moved already) and removes the record. Without a record it does nothing.
    void Finish() const;
    void Remove() const;

private:
    QString folder_;
};

}  // namespace nuv
