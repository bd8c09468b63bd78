#pragma once

#include <QString>

#include "support/TestSupport.h"

namespace nuv::test {

// A small tmpfs mounted on a fresh folder, to fill up on purpose: a disk that is full where
// the client keeps its files. Needs root; unmounted when it goes, however the test ended.
class SmallTmpfs {
public:
    explicit SmallTmpfs(qint64 bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    QString whyNot() const { return whyNot_; }  // when not mounted
    QString path() const { return folder_.path(); }

    // Takes every free block with a filler file, then gives `bytes` (rounded up to whole
    // blocks) back.
    void Fill(qint64 bytes = 0);
    // Removes the filler.
    void Free();
    qint64 FreeBytes() const;

private:
    TempFolder folder_;
    bool mounted_ = false;
    QString whyNot_;
};

}  // namespace nuv::test
