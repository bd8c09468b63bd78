#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

#include "SigningKeys.h"
#include "UpdaterFakes.h"
#include "platform/ByteSize.h"
#include "support/ReleasedProgram.h"
#include "update/MoveJournal.h"
#include "update/PublisherSignature.h"
#include "update/StagedDownloads.h"
#include "updater/UpdateRun.h"

namespace nuv::test {
namespace {

// Built on first use and kept, so a test can serve or store these bytes and later compare against
// the very same ones.
const QByteArray& OldClient() {
    static const QByteArray program = ReleasedProgram("NuvClient", "1.0.0.9");
    return program;
}
const QByteArray& NewClient() {
    static const QByteArray program = ReleasedProgram("NuvClient", "1.0.0.10");
    return program;
}
// Compared as a whole with text 1002, so even the missing space after the first full stop matters.
const QString kSuccess = QStringLiteral("업데이트를 완료 하였습니다.누브존 서비스를 실행 합니다.");
const QString kFailure =
    QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다.");

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// file that cannot be read by stat gives -1, which equals no real mode, so a missing file fails
// the comparison.
int ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class UpdateRunTest : public ::testing::Test {
protected:
    UpdateRunTest()
        : publisher(PublisherSignature::FromPemFile(SigningKeys::Get().publisher.publicKey)) {}

    // Serves `content` at `url`, with a signature beside it when a signer is given.
    void Serve(const QString& url, const QByteArray& content, const KeyPair* signedBy = nullptr) {
        downloads.files[url] = content;
        if (signedBy) downloads.files[url + ".sig"] = SigningKeys::Sign(*signedBy, content);
    }
    // The mode is set by chmod after the write, so the umask of the machine has no say in it.
    void Old(const QString& name, const QByteArray& content, int mode = 0644) {
        WriteBytes(home.file(name), content);
        ::chmod(QFile::encodeName(home.file(name)).constData(), mode_t(mode));
    }
    // Makes a new UpdateRun for each call and stores it before Run() starts, so that onDownload
    // can ask run->Updating() in the middle of a run and a test can ask again afterwards. The
    // fakes and the home folder carry over from call to call; tests that loop reset the fakes
    // themselves.
    UpdateRun::Outcome RunUpdate(const QString& list) {
        web.answer = list;
        run = std::make_unique<UpdateRun>(web, downloads, publisher, view, home.path());
        return run->Run();
    }

    TempFolder home;
    ScriptedWeb web;
    FakeDownloader downloads;
    RecordingUpdateView view;
    PublisherSignature publisher;
    // Declared after the objects it is built from, so it is destroyed before them.
    std::unique_ptr<UpdateRun> run;
    // The key pair that matches `publisher`: what it signs should pass the check, as far as the
    // signature goes.
    const KeyPair* signer = &SigningKeys::Get().publisher;
};

TEST_F(UpdateRunTest, SignedListReplacesEveryFileAndShowsEachStep) {
    Old("NuvClient", OldClient(), 0755);
    Old("OemWin2k.inf", "old inf", 0600);
    Serve("https://h/v2/NuvClient", NewClient(), signer);
    Serve("https://h/v2/OemWin2k.inf", "new inf");
    bool updatingWhileDownloading = true;
    // Called from inside Run() for all three requests, the signature included. Joining the answers
    // with && means that one false among them is not lost. The list of requests checked below
    // shows that the hook was called at all.
    downloads.onDownload = [&](const QString&) {
        updatingWhileDownloading = updatingWhileDownloading && run->Updating();
    };

    EXPECT_EQ(RunUpdate("https://h/v2/NuvClient,https://h/v2/OemWin2k.inf"),
              UpdateRun::Outcome::Updated);

    EXPECT_EQ(web.requests,
              QStringList{"/service/vodo/vodo_cs_contents.php content=update_file_list"});
    // The signatures are fetched only for programs, after every file is in.
    EXPECT_EQ(downloads.requested,
              (QStringList{"https://h/v2/NuvClient", "https://h/v2/OemWin2k.inf",
                           "https://h/v2/NuvClient.sig"}));
    const auto size = [](qsizetype bytes) { return FormatByteSize(quint64(bytes)); };
    const qsizetype client = NewClient().size();
    // FakeDownloader reports each file twice, at half and at full size. For the 7 bytes of "new
    // inf" the half is 3, and 3 * 100 / 7 = 42.8 is cut to 42. After each file the count 1003
    // comes before the bar 1000, which reads 1 of 2 = 50 and then 100. The signature's download
    // reports progress too, but no call for it may appear here.
    EXPECT_EQ(
        view.calls,
        (QStringList{
            "text 1003 전체 : 0 / 2 완료",
            "text 1001 다운로드 : " + size(client / 2) + " / " + size(client),
            QStringLiteral("pos 1004 %1").arg(int(double(client / 2) * 100.0 / double(client))),
            "text 1001 다운로드 : " + size(client) + " / " + size(client),
            "pos 1004 100",
            "text 1003 전체 : 1 / 2 완료",
            "pos 1000 50",
            "text 1001 다운로드 : 3 bytes / 7 bytes",
            "pos 1004 42",
            "text 1001 다운로드 : 7 bytes / 7 bytes",
            "pos 1004 100",
            "text 1003 전체 : 2 / 2 완료",
            "pos 1000 100",
            "text 1002 " + kSuccess,
        }));
    // The whole list is compared, so a staged .tmp file left behind would fail here.
    EXPECT_EQ(FilesIn(home.path()), (QStringList{"NuvClient", "OemWin2k.inf"}));
    EXPECT_EQ(ReadBytes(home.file("NuvClient")), NewClient());
    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "new inf");
    // Checked programs can run; other files keep their permissions and never gain execute.
    EXPECT_EQ(ModeOf(home.file("NuvClient")), 0755);
    EXPECT_EQ(ModeOf(home.file("OemWin2k.inf")), 0600);
    EXPECT_TRUE(updatingWhileDownloading);
    EXPECT_FALSE(run->Updating());
}

// One list from the web, with the addresses it should fetch in order and what the window should
// show at the end.
struct CountCase {
    const char* list;
    QStringList fetched;
    const char* count;  // text 1003 at the end
    int bar;            // bar 1000 at the end
};

// The count shown is the place of the last fetched entry in the list, not the number of files
// fetched. The first list has three entries because of its closing comma; the file in second place
// leaves 2 / 3 and 200 / 3 = 66. The second list has four entries and one file, again in second
// place, so it ends at 2 / 4 and 50. Empty entries at the end do not move the count on, yet the
// run still ends in success.
TEST_F(UpdateRunTest, EmptyEntriesCountButFetchNothing) {
    const CountCase cases[] = {
        {"https://h/OemWin2k.inf,https://h/tap0901.sys,",
         {"https://h/OemWin2k.inf", "https://h/tap0901.sys"},
         "전체 : 2 / 3 완료",
         66},
        {",https://h/tap0901.cat,,", {"https://h/tap0901.cat"}, "전체 : 2 / 4 완료", 50},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.list);
        // The fakes collect calls over their whole life, so each case needs them emptied for the
        // exact comparisons below.
        downloads = FakeDownloader();
        view = RecordingUpdateView();
        for (const QString& url : c.fetched) Serve(url, "data");
        EXPECT_EQ(RunUpdate(QString::fromUtf8(c.list)), UpdateRun::Outcome::Updated);
        EXPECT_EQ(downloads.requested, c.fetched);
        EXPECT_EQ(view.texts[1003], QString::fromUtf8(c.count));
        EXPECT_EQ(view.positions[1000], c.bar);
        EXPECT_EQ(view.texts[1002], kSuccess);
        for (const QString& url : c.fetched)
            EXPECT_EQ(ReadBytes(home.file(url.mid(url.lastIndexOf(u'/') + 1))), "data");
    }
}

// The third address is not served, so FakeDownloader writes a partial file and fails. The count
// stays at 2 of 5, which is 40 on the bar. The fourth and fifth are served so that their absence
// from the requests shows the run stopped, not that they were missing.
TEST_F(UpdateRunTest, FailedThirdOfFiveRemovesTheFirstThreeAndReplacesNothing) {
    Old("OemWin2k.inf", "old 1");
    Old("tap0901.cat", "old 3");
    Serve("https://h/OemWin2k.inf", "new 1");
    Serve("https://h/tap0901.sys", "new 2");
    Serve("https://h/devcon", "new 4");
    Serve("https://h/devcon64", "new 5");

    EXPECT_EQ(RunUpdate("https://h/OemWin2k.inf,https://h/tap0901.sys,https://h/tap0901.cat,"
                        "https://h/devcon,https://h/devcon64"),
              UpdateRun::Outcome::Failed);

    EXPECT_EQ(downloads.requested, (QStringList{"https://h/OemWin2k.inf", "https://h/tap0901.sys",
                                                "https://h/tap0901.cat"}));
    EXPECT_EQ(view.texts[1003], "전체 : 2 / 5 완료");
    EXPECT_EQ(view.positions[1000], 40);
    EXPECT_EQ(view.calls.last(), "text 1002 " + kFailure);
    // Two staged files and the partial third are gone. tap0901.sys had no old file, so it must not
    // appear at all.
    EXPECT_EQ(FilesIn(home.path()), (QStringList{"OemWin2k.inf", "tap0901.cat"}));
    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "old 1");
    EXPECT_EQ(ReadBytes(home.file("tap0901.cat")), "old 3");
    EXPECT_FALSE(run->Updating());
}

// Each case pairs a catalogue that raises no objection with one file that must be refused, and
// expects both old files to stay: one refusal stops the whole batch. Name and content both count.
// A signed script fails under a program's name, a signed program fails under a driver file's name,
// and an unsigned script fails even as an .inf, although plain text there needs no signature.
TEST_F(UpdateRunTest, ProgramWithoutThePublishersSignatureFailsTheWholeRun) {
    const KeyPair& stranger = SigningKeys::Get().stranger;
    const struct {
        const char* what;
        const char* name;
        QByteArray content;
        const KeyPair* signedBy;
        bool keyMissing;
    } cases[] = {
        {"unsigned program", "NuvClient", NewClient(), nullptr, false},
        {"program signed by a stranger", "NuvClient", NewClient(), &stranger, false},
        {"signed script under a program's name", "NuvClient", "#!/bin/sh\necho hi\n", signer,
         false},
        {"signed, but no publisher key", "NuvClient", NewClient(), signer, true},
        {"signed program as a driver file", "tap0901.sys",
         ReleasedProgram("tap0901.sys", "1.0.0.10"), signer, false},
        {"unsigned script as a driver file", "OemWin2k.inf", "#!/bin/sh\necho hi\n", nullptr,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        downloads = FakeDownloader();
        view = RecordingUpdateView();
        const QString url = QStringLiteral("https://h/") + c.name;
        Serve("https://h/tap0901.cat", "new catalogue");
        Serve(url, c.content, c.signedBy);
        WriteBytes(folder.file("tap0901.cat"), "old catalogue");
        WriteBytes(folder.file(c.name), "old file");
        // Declared before the run that is given it, so it outlives that run.
        const PublisherSignature noKey{};
        // The fixture's RunUpdate is bound to `publisher` and `home`; these cases need a run with
        // no key and a folder of their own.
        UpdateRun r(web, downloads, c.keyMissing ? noKey : publisher, view, folder.path());
        web.answer = "https://h/tap0901.cat," + url;

        EXPECT_EQ(r.Run(), UpdateRun::Outcome::Failed);
        EXPECT_EQ(view.calls.last(), "text 1002 " + kFailure);
        EXPECT_EQ(view.positions[1000], 100);  // every download had succeeded
        // The other name may sort on either side of the catalogue: NuvClient comes before
        // tap0901.cat, tap0901.sys after it.
        QStringList expected{QString::fromLatin1(c.name), "tap0901.cat"};
        expected.sort();
        EXPECT_EQ(FilesIn(folder.path()), expected);
        EXPECT_EQ(ReadBytes(folder.file(c.name)), "old file");
        EXPECT_EQ(ReadBytes(folder.file("tap0901.cat")), "old catalogue");
    }
}

// The bad entry stands second of three, so the bar stops at 100 / 3 = 33, the staged first file is
// removed and the third is not requested.
TEST_F(UpdateRunTest, EntryThatIsNoAddressFailsLikeAFailedDownload) {
    for (const char* bad : {"..", ".", "NuvClient", "<html><body>error</body></html>"}) {
        SCOPED_TRACE(bad);
        downloads = FakeDownloader();
        view = RecordingUpdateView();
        Serve("https://h/OemWin2k.inf", "ok");
        // Served under the bad text itself, so a run that did try to download it would succeed and
        // be noticed.
        Serve(bad, "x");
        Serve("https://h/tap0901.sys", "late");

        EXPECT_EQ(
            RunUpdate(QStringLiteral("https://h/OemWin2k.inf,%1,https://h/tap0901.sys").arg(bad)),
            UpdateRun::Outcome::Failed);
        EXPECT_EQ(downloads.requested, QStringList{"https://h/OemWin2k.inf"});
        EXPECT_EQ(view.texts[1002], kFailure);
        EXPECT_EQ(view.positions[1000], 33);
        EXPECT_EQ(FilesIn(home.path()), QStringList());
        EXPECT_FALSE(run->Updating());
    }
}

// An empty answer has an outcome of its own, apart from success and failure. The calls are
// compared whole, so touching the count or a bar would fail the test.
TEST_F(UpdateRunTest, EmptyListMeansNothingToUpdate) {
    EXPECT_EQ(RunUpdate(QString()), UpdateRun::Outcome::NothingToUpdate);
    EXPECT_EQ(view.calls, QStringList{"text 1002 업데이트 파일이 없습니다."});
    EXPECT_TRUE(downloads.requested.isEmpty());
    EXPECT_FALSE(run->Updating());
}

// A record left by an earlier run must be completed even though the new list is empty, and the
// outcome still speaks only of the new list. NuvClient has no .tmp file any more, which must count
// as already moved and not as an error.
TEST_F(UpdateRunTest, RecordOfARunKilledBetweenItsMovesIsFinishedFirst) {
    // The earlier run had moved NuvClient and was killed before devcon.
    const QByteArray newTool = ReleasedProgram("devcon", "1.0.0.10");
    Old("NuvClient", NewClient(), 0755);
    Old("devcon", ReleasedProgram("devcon", "1.0.0.9"), 0755);
    Old("devcon.tmp", newTool, 0755);
    // Each entry ties a name to the bytes expected there and their signature. NuvClient is
    // described from its final place because its staged file is gone, devcon from the .tmp file
    // still waiting.
    ASSERT_TRUE(MoveJournal(home.path())
                    .Write({DueMove::Describe("NuvClient", home.file("NuvClient"),
                                              SigningKeys::Sign(*signer, NewClient())),
                            DueMove::Describe("devcon", home.file("devcon.tmp"),
                                              SigningKeys::Sign(*signer, newTool))}));

    // Also when the web has nothing more to say.
    EXPECT_EQ(RunUpdate(QString()), UpdateRun::Outcome::NothingToUpdate);

    EXPECT_EQ(FilesIn(home.path()), (QStringList{"NuvClient", "devcon"}));
    EXPECT_EQ(ReadBytes(home.file("devcon")), newTool);
    EXPECT_EQ(ModeOf(home.file("devcon")), 0755);
}

// Download and signature are both good here; the run fails only because a folder stands where the
// record file has to be written. Without a record a killed run could not be finished later, so no
// move may begin.
TEST_F(UpdateRunTest, RunThatCannotRecordItsMovesReplacesNothing) {
    Old("NuvClient", OldClient(), 0755);
    Serve("https://h/v2/NuvClient", NewClient(), signer);
    ASSERT_TRUE(QDir(home.path()).mkdir(MoveJournal::FileName()));  // takes the record's place

    EXPECT_EQ(RunUpdate("https://h/v2/NuvClient"), UpdateRun::Outcome::Failed);

    EXPECT_EQ(view.texts[1002], kFailure);
    // The folder made above does not show, as FilesIn names only files.
    EXPECT_EQ(FilesIn(home.path()), QStringList{"NuvClient"});
    EXPECT_EQ(ReadBytes(home.file("NuvClient")), OldClient());
    EXPECT_FALSE(run->Updating());
}

// Each move compares the staged file with what was checked and recorded: bytes swapped in
// between never take a name's place.
TEST_F(UpdateRunTest, StagedFileChangedAfterItsCheckIsNotMoved) {
    Old("OemWin2k.inf", "old inf");
    Serve("https://h/OemWin2k.inf", "new inf");
    Serve("https://h/tap0901.sys", "new sys");
    StagedDownloads staged(downloads, publisher, home.path());
    for (const char* name : {"OemWin2k.inf", "tap0901.sys"})
        ASSERT_TRUE(staged.Fetch(QStringLiteral("https://h/") + name, QString::fromLatin1(name),
                                 [](quint64, quint64) {}));
    // An empty result means that no file was refused.
    ASSERT_FALSE(staged.CheckFiles().has_value());

    // The callback gets the due moves before the first one is made, and its true lets them go
    // ahead. Writing here therefore falls exactly between the check and the move.
    EXPECT_TRUE(staged.PutInPlace([&](const QList<DueMove>&) {
        WriteBytes(home.file("OemWin2k.inf.tmp"), "swapped");
        return true;
    }));

    // The changed file is dropped and its old version stays, while the untouched tap0901.sys still
    // moves and the call still returns true. At this stage one file's mismatch does not hold back
    // the others.
    EXPECT_EQ(FilesIn(home.path()), (QStringList{"OemWin2k.inf", "tap0901.sys"}));
    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "old inf");
    EXPECT_EQ(ReadBytes(home.file("tap0901.sys")), "new sys");
}

}  // namespace
}  // namespace nuv::test
