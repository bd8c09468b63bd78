#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

#include "SigningKeys.h"
#include "UpdaterFakes.h"
#include "update/MoveJournal.h"
#include "update/PublisherSignature.h"
#include "updater/UpdateRun.h"

namespace nuv::test {
namespace {

const QByteArray kElf(
    "\x7f"
    "ELF new client",
    15);
const QString kSuccess = QStringLiteral("업데이트를 완료 하였습니다.누브존 서비스를 실행 합니다.");
const QString kFailure =
    QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다.");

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
    void Old(const QString& name, const QByteArray& content, int mode = 0644) {
        WriteBytes(home.file(name), content);
        ::chmod(QFile::encodeName(home.file(name)).constData(), mode_t(mode));
    }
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
    std::unique_ptr<UpdateRun> run;
    const KeyPair* signer = &SigningKeys::Get().publisher;
};

TEST_F(UpdateRunTest, SignedListReplacesEveryFileAndShowsEachStep) {
    Old("NuvClient", "old client", 0755);
    Old("notes.txt", "old notes", 0600);
    Serve("https://h/v2/NuvClient", kElf, signer);
    Serve("https://h/v2/libnuv.so", "library", signer);
    Serve("https://h/v2/notes.txt", "new notes");
    bool updatingWhileDownloading = true;
    downloads.onDownload = [&](const QString&) {
        updatingWhileDownloading = updatingWhileDownloading && run->Updating();
    };

    EXPECT_EQ(RunUpdate("https://h/v2/NuvClient,https://h/v2/libnuv.so,https://h/v2/notes.txt"),
              UpdateRun::Outcome::Updated);

    EXPECT_EQ(web.requests,
              QStringList{"/service/vodo/vodo_cs_contents.php content=update_file_list"});
    // The signatures are fetched only for programs, after every file is in.
    EXPECT_EQ(
        downloads.requested,
        (QStringList{"https://h/v2/NuvClient", "https://h/v2/libnuv.so", "https://h/v2/notes.txt",
                     "https://h/v2/NuvClient.sig", "https://h/v2/libnuv.so.sig"}));
    EXPECT_EQ(view.calls, (QStringList{
                              "text 1003 전체 : 0 / 3 완료",
                              "text 1001 다운로드 : 7 bytes / 15 bytes",
                              "pos 1004 46",
                              "text 1001 다운로드 : 15 bytes / 15 bytes",
                              "pos 1004 100",
                              "text 1003 전체 : 1 / 3 완료",
                              "pos 1000 33",
                              "text 1001 다운로드 : 3 bytes / 7 bytes",
                              "pos 1004 42",
                              "text 1001 다운로드 : 7 bytes / 7 bytes",
                              "pos 1004 100",
                              "text 1003 전체 : 2 / 3 완료",
                              "pos 1000 66",
                              "text 1001 다운로드 : 4 bytes / 9 bytes",
                              "pos 1004 44",
                              "text 1001 다운로드 : 9 bytes / 9 bytes",
                              "pos 1004 100",
                              "text 1003 전체 : 3 / 3 완료",
                              "pos 1000 100",
                              "text 1002 " + kSuccess,
                          }));
    EXPECT_EQ(FilesIn(home.path()), (QStringList{"NuvClient", "libnuv.so", "notes.txt"}));
    EXPECT_EQ(ReadBytes(home.file("NuvClient")), kElf);
    EXPECT_EQ(ReadBytes(home.file("libnuv.so")), "library");
    EXPECT_EQ(ReadBytes(home.file("notes.txt")), "new notes");
    // Checked programs can run; other files keep their permissions and never gain execute.
    EXPECT_EQ(ModeOf(home.file("NuvClient")), 0755);
    EXPECT_EQ(ModeOf(home.file("libnuv.so")), 0755);
    EXPECT_EQ(ModeOf(home.file("notes.txt")), 0600);
    EXPECT_TRUE(updatingWhileDownloading);
    EXPECT_FALSE(run->Updating());
}

struct CountCase {
    const char* list;
    QStringList fetched;
    const char* count;  // text 1003 at the end
    int bar;            // bar 1000 at the end
};

TEST_F(UpdateRunTest, EmptyEntriesCountButFetchNothing) {
    const CountCase cases[] = {
        {"https://h/a.txt,https://h/b.txt,",
         {"https://h/a.txt", "https://h/b.txt"},
         "전체 : 2 / 3 완료",
         66},
        {",https://h/a.txt,,", {"https://h/a.txt"}, "전체 : 2 / 4 완료", 50},
        {"NuvData", {"NuvData"}, "전체 : 1 / 1 완료", 100},  // no "/": the whole entry names it
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.list);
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

TEST_F(UpdateRunTest, FailedThirdOfFiveRemovesTheFirstThreeAndReplacesNothing) {
    Old("f1", "old 1");
    Old("f3", "old 3");
    Serve("https://h/f1", "new 1");
    Serve("https://h/f2", "new 2");
    Serve("https://h/f4", "new 4");
    Serve("https://h/f5", "new 5");

    EXPECT_EQ(RunUpdate("https://h/f1,https://h/f2,https://h/f3,https://h/f4,https://h/f5"),
              UpdateRun::Outcome::Failed);

    EXPECT_EQ(downloads.requested, (QStringList{"https://h/f1", "https://h/f2", "https://h/f3"}));
    EXPECT_EQ(view.texts[1003], "전체 : 2 / 5 완료");
    EXPECT_EQ(view.positions[1000], 40);
    EXPECT_EQ(view.calls.last(), "text 1002 " + kFailure);
    EXPECT_EQ(FilesIn(home.path()), (QStringList{"f1", "f3"}));
    EXPECT_EQ(ReadBytes(home.file("f1")), "old 1");
    EXPECT_EQ(ReadBytes(home.file("f3")), "old 3");
    EXPECT_FALSE(run->Updating());
}

TEST_F(UpdateRunTest, ProgramWithoutThePublishersSignatureFailsTheWholeRun) {
    const KeyPair& stranger = SigningKeys::Get().stranger;
    const struct {
        const char* what;
        const char* name;
        QByteArray content;
        const KeyPair* signedBy;
        bool keyMissing;
    } cases[] = {
        {"unsigned ELF", "NuvClient", kElf, nullptr, false},
        {"ELF signed by a stranger", "NuvClient", kElf, &stranger, false},
        {"unsigned script", "NuvClient", "#!/bin/sh\necho hi\n", nullptr, false},
        {"unsigned by its name", "NuvClient.exe", "MZ", nullptr, false},
        {"unsigned library", "libnuv.SO", "lib", nullptr, false},
        {"signed, but no publisher key", "NuvClient", kElf, signer, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        downloads = FakeDownloader();
        view = RecordingUpdateView();
        const QString url = QStringLiteral("https://h/") + c.name;
        Serve("https://h/notes.txt", "new notes");
        Serve(url, c.content, c.signedBy);
        WriteBytes(folder.file("notes.txt"), "old notes");
        WriteBytes(folder.file(c.name), "old program");
        const PublisherSignature noKey{};
        UpdateRun r(web, downloads, c.keyMissing ? noKey : publisher, view, folder.path());
        web.answer = "https://h/notes.txt," + url;

        EXPECT_EQ(r.Run(), UpdateRun::Outcome::Failed);
        EXPECT_EQ(view.calls.last(), "text 1002 " + kFailure);
        EXPECT_EQ(view.positions[1000], 100);  // every download had succeeded
        EXPECT_EQ(FilesIn(folder.path()), (QStringList{QString::fromLatin1(c.name), "notes.txt"}));
        EXPECT_EQ(ReadBytes(folder.file(c.name)), "old program");
        EXPECT_EQ(ReadBytes(folder.file("notes.txt")), "old notes");
    }
}

TEST_F(UpdateRunTest, EntryNamingNoPlainFileFailsLikeAFailedDownload) {
    for (const char* bad : {"https://h/dir/", "https://h/.", "https://h/..", "..", "."}) {
        SCOPED_TRACE(bad);
        downloads = FakeDownloader();
        view = RecordingUpdateView();
        Serve("https://h/ok.txt", "ok");
        Serve(bad, "x");
        Serve("https://h/late.txt", "late");

        EXPECT_EQ(RunUpdate(QStringLiteral("https://h/ok.txt,%1,https://h/late.txt").arg(bad)),
                  UpdateRun::Outcome::Failed);
        EXPECT_EQ(downloads.requested, QStringList{"https://h/ok.txt"});
        EXPECT_EQ(view.texts[1002], kFailure);
        EXPECT_EQ(view.positions[1000], 33);
        EXPECT_EQ(FilesIn(home.path()), QStringList());
        EXPECT_FALSE(run->Updating());
    }
}

TEST_F(UpdateRunTest, EntryNamedLikeAnotherEntrysTemporaryFileFailsTheRun) {
    // Its move would land unchecked bytes on the checked program's temporary file just
    // before that file is moved into place.
    Old("NuvClient", "old client", 0755);
    Serve("https://h/NuvClient.tmp", "plain text, no magic");
    Serve("https://h/v2/NuvClient", kElf, signer);
    for (const char* list : {"https://h/NuvClient.tmp,https://h/v2/NuvClient",
                             "https://h/v2/NuvClient,https://h/NuvClient.tmp"}) {
        SCOPED_TRACE(list);
        EXPECT_EQ(RunUpdate(QString::fromLatin1(list)), UpdateRun::Outcome::Failed);
        EXPECT_EQ(view.texts[1002], kFailure);
        EXPECT_EQ(FilesIn(home.path()), QStringList{"NuvClient"});
        EXPECT_EQ(ReadBytes(home.file("NuvClient")), "old client");
    }
}

TEST_F(UpdateRunTest, EmptyListMeansNothingToUpdate) {
    EXPECT_EQ(RunUpdate(QString()), UpdateRun::Outcome::NothingToUpdate);
    EXPECT_EQ(view.calls, QStringList{"text 1002 업데이트 파일이 없습니다."});
    EXPECT_TRUE(downloads.requested.isEmpty());
    EXPECT_FALSE(run->Updating());
}

TEST_F(UpdateRunTest, RecordOfARunKilledBetweenItsMovesIsFinishedFirst) {
    // The earlier run had moved NuvClient and was killed before devcon.
    Old("NuvClient", kElf, 0755);
    Old("devcon", "old devcon", 0755);
    Old("devcon.tmp", "new devcon", 0755);
    ASSERT_TRUE(MoveJournal(home.path()).Write({"NuvClient", "devcon"}));

    // Also when the web has nothing more to say.
    EXPECT_EQ(RunUpdate(QString()), UpdateRun::Outcome::NothingToUpdate);

    EXPECT_EQ(FilesIn(home.path()), (QStringList{"NuvClient", "devcon"}));
    EXPECT_EQ(ReadBytes(home.file("devcon")), "new devcon");
    EXPECT_EQ(ModeOf(home.file("devcon")), 0755);
}

TEST_F(UpdateRunTest, RunThatCannotRecordItsMovesReplacesNothing) {
    Old("NuvClient", "old client", 0755);
    Serve("https://h/v2/NuvClient", kElf, signer);
    ASSERT_TRUE(QDir(home.path()).mkdir(MoveJournal::FileName()));  // takes the record's place

    EXPECT_EQ(RunUpdate("https://h/v2/NuvClient"), UpdateRun::Outcome::Failed);

    EXPECT_EQ(view.texts[1002], kFailure);
    EXPECT_EQ(FilesIn(home.path()), QStringList{"NuvClient"});
    EXPECT_EQ(ReadBytes(home.file("NuvClient")), "old client");
    EXPECT_FALSE(run->Updating());
}

}  // namespace
}  // namespace nuv::test
