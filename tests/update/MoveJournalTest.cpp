#include <gtest/gtest.h>

#include <QDir>

#include "support/TestSupport.h"
#include "update/MoveJournal.h"

namespace nuv::test {
namespace {

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class MoveJournalTest : public ::testing::Test {
protected:
    void Put(const QString& name, const QByteArray& content) {
        WriteBytes(home.file(name), content);
    }

    TempFolder home;
    MoveJournal journal{home.path()};
};

TEST_F(MoveJournalTest, FinishMovesWhatIsStillDueAndRemovesTheRecord) {
    // Killed between two moves: "a" is in place already, "b" and "c" still wait.
    Put("a", "new a");
    Put("b", "old b");
    Put("b.tmp", "new b");
    Put("c.tmp", "new c");
    Put("other.tmp", "not in the record");
    ASSERT_TRUE(journal.Write({"a", "b", "c"}));
    ASSERT_TRUE(journal.Exists());

    journal.Finish();

    EXPECT_FALSE(journal.Exists());
    EXPECT_EQ(FilesIn(home.path()), (QStringList{"a", "b", "c", "other.tmp"}));
    EXPECT_EQ(ReadBytes(home.file("a")), "new a");
    EXPECT_EQ(ReadBytes(home.file("b")), "new b");
    EXPECT_EQ(ReadBytes(home.file("c")), "new c");

    journal.Finish();  // no record: nothing happens
    EXPECT_EQ(ReadBytes(home.file("b")), "new b");
}

TEST_F(MoveJournalTest, NamesOutsideTheFolderAndRecordsWithoutTheirHeaderMoveNothing) {
    TempFolder outside;
    const QString escape = QDir(home.path()).relativeFilePath(outside.file("victim"));
    WriteBytes(outside.file("victim"), "kept");
    WriteBytes(outside.file("victim.tmp"), "planted");
    Put("x.tmp", "new x");
    ASSERT_TRUE(journal.Write({escape, "..", "", "x"}));

    journal.Finish();

    EXPECT_EQ(ReadBytes(outside.file("victim")), "kept");
    EXPECT_EQ(ReadBytes(home.file("x")), "new x");
    EXPECT_FALSE(journal.Exists());

    Put("y.tmp", "new y");
    Put(MoveJournal::FileName(), "y\n");  // not a record of the updater
    journal.Finish();
    EXPECT_FALSE(journal.Exists());
    EXPECT_EQ(FilesIn(home.path()), (QStringList{"x", "y.tmp"}));
}

}  // namespace
}  // namespace nuv::test
