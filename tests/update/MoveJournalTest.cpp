/*
 * Plays an update that was cut off between its file moves and checks how the journal finishes or
 * refuses it. A test stages files under their final name plus .tmp, describes each as a DueMove,
 * writes the record and then calls Finish, as a later run would. It compares the folder's listing,
 * the contents and the log with what should be left. Describing has to come after staging, and
 * each deliberate damage after describing, or the record would simply match the damaged file.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "support/ReleasedProgram.h"
#include "support/TestSupport.h"
#include "update/MoveJournal.h"
#include "update/PublisherKeys.h"
#include "update/PublisherSignature.h"

namespace nuv::test {
namespace {

// Hidden files are listed too, so a leftover under a dotted name cannot go unnoticed. The order is
// by name with capitals first, which the expected lists follow.
QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Keeps the signing material in one folder and the files to move in another, so that listing home
// shows only what the journal left there.
class MoveJournalTest : public ::testing::Test {
protected:
    MoveJournalTest()
        : key(MakeEd25519Key(keys.path(), "publisher")),
          publisher(PublisherSignature::FromPemFile(key.publicKey)) {}

    void Put(const QString& name, const QByteArray& content) {
        WriteBytes(home.file(name), content);
    }
    // Signing works on files, so the content takes a detour through the key folder. Each call
    // overwrites the same two files, and only the returned bytes are kept.
    QByteArray Sign(const QByteArray& content) {
        WriteBytes(keys.file("content"), content);
        SignFile(key, keys.file("content"), keys.file("content.sig"));
        return ReadBytes(keys.file("content.sig"));
    }
    // The move of the staged file as it is now, signed when it is a program.
    DueMove Staged(const QString& name, bool program = false) {
        // The staged file must exist by now, since its present content is what gets signed. A file
        // that is no program gets an empty signature.
        const QString path = home.file(name + ".tmp");
        return DueMove::Describe(name, path, program ? Sign(ReadBytes(path)) : QByteArray());
    }
    void Finish() {
        journal.Finish(publisher, [this](const QString& line) { log << line; });
    }

    // The order of these members matters: the key pair is created inside keys, the publisher reads
    // the public key from that pair, and the journal takes its path from home.
    TempFolder keys;
    TempFolder home;
    KeyPair key;
    PublisherSignature publisher;
    MoveJournal journal{home.path()};
    QStringList log;
};

TEST_F(MoveJournalTest, FinishMovesWhatIsStillDueAndRemovesTheRecord) {
    // Killed between two moves: NuvClient is in place already, devcon and the driver
    // description still wait.
    const QByteArray newClient = ReleasedProgram("NuvClient", "1.0.0.10");
    const QByteArray newTool = ReleasedProgram("devcon", "1.0.0.10");
    Put("NuvClient.tmp", newClient);
    // Described while the .tmp file is still there; the rename on the next line then stands for
    // the move that was done before the run was killed.
    const DueMove client = Staged("NuvClient", true);
    ASSERT_TRUE(QFile::rename(home.file("NuvClient.tmp"), home.file("NuvClient")));
    Put("devcon", ReleasedProgram("devcon", "1.0.0.9"));
    Put("devcon.tmp", newTool);
    Put("OemWin2k.inf.tmp", "new inf");
    // Finish must go by the record and not by the .tmp ending, so this file has to be left over in
    // the listing below.
    Put("tap0901.sys.tmp", "not in the record");
    ASSERT_TRUE(journal.Write({client, Staged("devcon", true), Staged("OemWin2k.inf")}));
    ASSERT_TRUE(journal.Exists());

    Finish();

    EXPECT_FALSE(journal.Exists());
    EXPECT_EQ(FilesIn(home.path()),
              (QStringList{"NuvClient", "OemWin2k.inf", "devcon", "tap0901.sys.tmp"}));
    EXPECT_EQ(ReadBytes(home.file("NuvClient")), newClient);
    EXPECT_EQ(ReadBytes(home.file("devcon")), newTool);
    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "new inf");
    // A record that can be completed is finished silently; lines are logged for refusals.
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();

    Finish();  // no record: nothing happens
    EXPECT_EQ(ReadBytes(home.file("devcon")), newTool);
}

// A record lies in a folder others may write. Whatever it says, unless every entry can be
// checked, nothing moves, its staged files go, and the log says why.
TEST_F(MoveJournalTest, RecordThatDoesNotHoldUpMovesNothing) {
    TempFolder outside;
    const QString escape = QDir(home.path()).relativeFilePath(outside.file("NuvClient"));
    const QByteArray newClient = ReleasedProgram("NuvClient", "1.0.0.10");
    // Every record starts with a sound entry for OemWin2k.inf and has the bad one second. As the
    // old inf must survive, all entries have to be checked before the first move; moving each as
    // it passes would already have replaced it.
    const struct {
        const char* what;
        std::function<QList<DueMove>()> record;  // stages its files too
        const char* logged;
    } cases[] = {
        {"a record this run did not write, for an unsigned program",
         [&] {
             Put("NuvClient.tmp", newClient);
             return QList<DueMove>{Staged("OemWin2k.inf"), Staged("NuvClient")};
         },
         "NuvClient lacks the publisher's signature"},
        {"a staged file whose hash differs",
         [&] {
             Put("NuvClient.tmp", newClient);
             const QList<DueMove> moves{Staged("OemWin2k.inf"), Staged("NuvClient", true)};
             QByteArray changed = newClient;
             // Flipping one bit of the last byte keeps the size, so only a check of the content
             // can notice the change.
             changed[changed.size() - 1] = char(changed.back() ^ 1);
             Put("NuvClient.tmp", changed);
             return moves;
         },
         "NuvClient.tmp differs from the record"},
        {"a name pointing outside the folder",
         [&] {
             WriteBytes(outside.file("NuvClient.tmp"), newClient);
             // The content and signature of this entry are in order, which leaves the name, a
             // relative path out of home, as the reason for refusing it.
             DueMove away =
                 DueMove::Describe(escape, outside.file("NuvClient.tmp"), Sign(newClient));
             return QList<DueMove>{Staged("OemWin2k.inf"), away};
         },
         "is not a file of a release"},
        {"a staged file that is missing",
         [&] {
             Put("NuvClient.tmp", newClient);
             const QList<DueMove> moves{Staged("OemWin2k.inf"), Staged("NuvClient", true)};
             // Removed only after the entry was described, so the record names a file that is no
             // longer there.
             QFile::remove(home.file("NuvClient.tmp"));
             return moves;
         },
         "NuvClient.tmp is missing"},
        {"a signed older build",
         [&] {
             Put("NuvClient.tmp", ReleasedProgram("NuvClient", "1.0.0.8"));
             return QList<DueMove>{Staged("OemWin2k.inf"), Staged("NuvClient", true)};
         },
         "is not newer than 1.0.0.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one home folder and one log, so both are emptied and the installed files
        // put back first. The staged inf must be there before c.record() runs, because that call
        // describes it.
        for (const QString& name : FilesIn(home.path())) QFile::remove(home.file(name));
        log.clear();
        Put("NuvClient", ReleasedProgram("NuvClient", "1.0.0.9"));
        Put("OemWin2k.inf", "old inf");
        Put("OemWin2k.inf.tmp", "new inf");
        WriteBytes(outside.file("NuvClient"), "outside");
        ASSERT_TRUE(journal.Write(c.record()));

        Finish();

        EXPECT_FALSE(journal.Exists());
        EXPECT_EQ(FilesIn(home.path()), (QStringList{"NuvClient", "OemWin2k.inf"}));
        EXPECT_EQ(ReadBytes(home.file("NuvClient")), ReleasedProgram("NuvClient", "1.0.0.9"));
        EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "old inf");
        EXPECT_EQ(ReadBytes(outside.file("NuvClient")), "outside");
        // One line for the whole record, although it has two entries: the sound one is not
        // reported.
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].contains(QString::fromUtf8(c.logged))) << log[0].toStdString();
    }
}

// The content names a real staged file but lacks the header, so it is not taken as a record at
// all. The staged file therefore stays, unlike those of a refused record, and the removal is
// logged in one line.
TEST_F(MoveJournalTest, FileWithoutTheRecordsHeaderIsOnlyRemoved) {
    Put("OemWin2k.inf.tmp", "new inf");
    Put(MoveJournal::FileName(), "OemWin2k.inf\n");  // not a record of the updater
    Finish();
    EXPECT_FALSE(journal.Exists());
    EXPECT_EQ(FilesIn(home.path()), QStringList{"OemWin2k.inf.tmp"});
    EXPECT_EQ(log.size(), 1);
}

}  // namespace
}  // namespace nuv::test
