// The driver-file download against the web stand-in: the file list over https, real
// downloads, and the all-or-nothing move into the install folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/ReleasedProgram.h"
#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "tunnel/TapFileDownload.h"
#include "update/PublisherKeys.h"
#include "update/PublisherSignature.h"
#include "webapi/CurlFileDownloader.h"
#include "webapi/CurlFormPoster.h"

namespace nuv {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WebStandIn;
using test::WriteBytes;

// Every call of the download, in order: "text <id> <text>", "bar <id> <position>",
// "error <text>", "completed <wParam>".
class RecordingView final : public TapDownloadView {
public:
    void SetText(int id, const QString& text) override {
        calls << QStringLiteral("text %1 %2").arg(id).arg(text);
    }
    void SetPosition(int id, int position) override {
        calls << QStringLiteral("bar %1 %2").arg(id).arg(position);
    }
    void ShowError(const QString& text) override { calls << QStringLiteral("error ") + text; }
    void PostDownloadCompleted(int wParam) override {
        calls << QStringLiteral("completed %1").arg(wParam);
    }
    // Keeps the calls in the order they were made, so a test can compare a whole sequence. The
    // prefix may reach into the text: "text 1061 전체" picks the totals and leaves out the "다운로드"
    // lines written to the same id.
    QStringList Matching(const QString& prefix) const {
        QStringList found;
        for (const QString& call : calls)
            if (call.startsWith(prefix)) found << call;
        return found;
    }
    // Grows over all runs of one test, so a test that calls Run() more than once clears it before
    // the next run it wants to judge alone.
    QStringList calls;
};

const QString kListPath = QStringLiteral("/service/vodo/vodo_cs_contents.php");
const QString kListBody = QStringLiteral("content=tap_file_list&arch=x64");
const QString kFailureText =
    QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다.");

class TapFileDownloadTest : public ::testing::Test {
protected:
    // One server serves the whole suite. GoogleTest calls this before it builds the first fixture,
    // so the pointer is set when the `web` reference binds to it.
    static void SetUpTestSuite() { server = new WebStandIn(); }
    static void TearDownTestSuite() { delete server; }
    // The server outlives each test, so the rules and requests left by the test before have to go
    // first. `web` is already bound here, because member initialisers run before the constructor's
    // body.
    TapFileDownloadTest() {
        web.ClearRules();
        web.ClearRequests();
    }

    QString Url(const QString& file) const {
        return web.httpsUrl(QStringLiteral("/files/") + file);
    }
    // Writes the file into `served` and adds the rule that maps its URL to it. A file that is
    // listed but not passed through here has no rule and is answered with 404, which the failure
    // tests use.
    void Serve(const QString& file, const QByteArray& bytes) {
        WriteBytes(served.file(file), bytes);
        web.Add({.path = QStringLiteral("/files/") + file, .file = served.file(file)});
    }
    // An empty string in `fields` stays as an empty field: {a, "", b} is sent as "a,,b", three
    // fields and not two.
    void List(const QStringList& fields) {
        web.Add(
            {.path = kListPath, .body = kListBody.toUtf8(), .answer = fields.join(u',').toUtf8()});
    }
    // Builds a new TapFileDownload each time, with the `publisher` of that moment, while `home`,
    // `view` and the server's rules carry over. A test can therefore change one condition and run
    // again on the same install folder.
    int Run() {
        TapFileDownload download(poster, downloader, publisher, home.path());
        EXPECT_EQ(download.Outcome(), TapFileDownload::kFailed) << "-1 until a run succeeded";
        download.DownloadFileList(TapFileListUrl(web.host()), kListBody, view);
        return download.Outcome();
    }
    QStringList TemporaryFiles() const {
        return QDir(home.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files);
    }
    // Targets of all requests since the last clear, in order. The post for the list is among them,
    // so a run that fetched one file gives two entries.
    QStringList Fetched() const {
        QStringList targets;
        for (const auto& r : web.Requests()) targets << QString::fromUtf8(r.target);
        return targets;
    }

    // Inline static, so no definition outside the class is needed. The order of the members below
    // matters: `poster` and `downloader` take values from `web`, and `poster` also takes `prompt`,
    // so both have to be declared earlier.
    static inline WebStandIn* server = nullptr;
    WebStandIn& web = *server;
    TempFolder home;
    TempFolder served;
    test::ScriptedPrompt prompt;
    CurlFormPoster poster{web.host(), web.caFile(), prompt, StatusRule::BodyOf200Only};
    CurlFileDownloader downloader{web.caFile()};
    // Starts without any key. Only the signature test assigns one, and the next Run() picks it up.
    PublisherSignature publisher;
    RecordingView view;
};

TEST_F(TapFileDownloadTest, EmptyFieldsCountAndEveryFileMovesInOnlyAtTheEnd) {
    Serve(QStringLiteral("OemWin2k.inf"), "[Version]\r\n");
    Serve(QStringLiteral("tap0901.sys"), "driver");
    // An older copy already in the install folder, to show that a successful run replaces it.
    WriteBytes(home.file("OemWin2k.inf"), "old");
    List({Url(QStringLiteral("OemWin2k.inf")), QString(), Url(QStringLiteral("tap0901.sys"))});

    EXPECT_EQ(Run(), TapFileDownload::kSucceeded);

    // The empty middle field counts towards the total but gets no line of its own: after the first
    // file the count is 1, then the empty field and the last file together take it to 3, so "2 /
    // 3" never appears.
    EXPECT_EQ(view.Matching(QStringLiteral("text 1061 전체")),
              QStringList({"text 1061 전체 : 0 / 3 완료", "text 1061 전체 : 1 / 3 완료",
                           "text 1061 전체 : 3 / 3 완료"}));
    // The bar follows the same counts in whole percent: 1 of 3 gives 33, 3 of 3 gives 100.
    EXPECT_EQ(view.Matching(QStringLiteral("bar 1056")),
              QStringList({"bar 1056 33", "bar 1056 100"}));
    EXPECT_TRUE(view.calls.contains("text 1061 다운로드 : 6 bytes / 6 bytes"))
        << view.calls.join('\n').toStdString();
    EXPECT_TRUE(view.calls.contains("bar 1059 100"));
    // The completion call comes last and carries 1 after a failed run too, so only Outcome() tells
    // success from failure.
    EXPECT_EQ(view.calls.last(), "completed 1");
    EXPECT_TRUE(view.Matching(QStringLiteral("error")).isEmpty());

    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "[Version]\r\n");
    EXPECT_EQ(ReadBytes(home.file("tap0901.sys")), "driver");
    EXPECT_TRUE(TemporaryFiles().isEmpty());
    // A driver file is no program: it never becomes executable.
    EXPECT_FALSE(QFileInfo(home.file("tap0901.sys")).isExecutable());

    // The list is an https form post with exactly the architecture field.
    const auto requests = web.Requests();
    // Stops the test here when nothing was requested, since front() on an empty container is
    // undefined.
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.front().tls);
    EXPECT_EQ(requests.front().method, "POST");
    EXPECT_EQ(requests.front().target, kListPath.toUtf8());
    EXPECT_EQ(requests.front().body, kListBody.toUtf8());
}

TEST_F(TapFileDownloadTest, FailingSecondOfThreeFilesLeavesNoTemporaryFileAndReplacesNothing) {
    Serve(QStringLiteral("OemWin2k.inf"), "[Version] new");
    // Served although it must not be fetched: its absence from the requests then comes from the
    // stop after the failure, not from a missing rule.
    Serve(QStringLiteral("tap0901.cat"), "catalogue");
    WriteBytes(home.file("OemWin2k.inf"), "old");
    List({Url(QStringLiteral("OemWin2k.inf")), Url(QStringLiteral("tap0901.sys")),  // 404
          Url(QStringLiteral("tap0901.cat"))});

    EXPECT_EQ(Run(), TapFileDownload::kFailed);

    EXPECT_EQ(view.Matching(QStringLiteral("error")), QStringList({"error " + kFailureText}));
    EXPECT_EQ(view.calls.last(), "completed 1");
    // The count stays at the one file that did arrive; the failed one is not added.
    EXPECT_EQ(view.Matching(QStringLiteral("text 1061 전체")).last(),
              "text 1061 전체 : 1 / 3 완료");
    EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(' ').toStdString();
    // The new OemWin2k.inf had been downloaded completely by then, yet the old one is still in
    // place, because moving in waits for the whole list.
    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "old");
    EXPECT_FALSE(QFile::exists(home.file("tap0901.sys")));
    EXPECT_FALSE(Fetched().contains("/files/tap0901.cat")) << "nothing is fetched after a failure";
}

TEST_F(TapFileDownloadTest, EmptyOrMissingListFailsWithoutAMessage) {
    // No rule: the stand-in answers 404, which reads as an empty answer.
    EXPECT_EQ(Run(), TapFileDownload::kFailed);
    // The completion is the only call: no error text, no totals and no bar for a list without
    // files.
    EXPECT_EQ(view.calls, QStringList({"completed 1"}));
}

TEST_F(TapFileDownloadTest, UnknownSizeShowsTheTotalAsUnknownAndAnEmptyFileBar) {
    WriteBytes(served.file("OemWin2k.inf"), "[Version]");
    web.Add({.path = QStringLiteral("/files/OemWin2k.inf"),
             .file = served.file("OemWin2k.inf"),
             .contentLength = false});
    List({Url(QStringLiteral("OemWin2k.inf"))});

    EXPECT_EQ(Run(), TapFileDownload::kSucceeded);
    // "[Version]" is 9 bytes. Without a Content-Length the text gives the bytes received and says
    // that the total is unknown.
    EXPECT_TRUE(view.calls.contains("text 1061 다운로드 : 9 bytes (total size unknown)"))
        << view.calls.join('\n').toStdString();
    for (const QString& bar : view.Matching(QStringLiteral("bar 1059")))
        EXPECT_EQ(bar, "bar 1059 0");
}

TEST_F(TapFileDownloadTest, ProgramsAmongTheFilesNeedThePublishersSignature) {
    const auto key = test::MakeEd25519Key(served.path(), QStringLiteral("publisher"));
    const QByteArray tool = test::ReleasedProgram("devcon64", "1.0.0.10");
    Serve(QStringLiteral("OemWin2k.inf"), "[Version]");
    Serve(QStringLiteral("devcon64"), tool);
    List({Url(QStringLiteral("OemWin2k.inf")), Url(QStringLiteral("devcon64"))});

    // Unsigned, and without a publisher key at all: nothing moves in.
    EXPECT_EQ(Run(), TapFileDownload::kFailed);
    EXPECT_EQ(view.Matching(QStringLiteral("error")), QStringList({"error " + kFailureText}));
    // With a key set, the next run fails for another reason: no rule exists yet for devcon64.sig,
    // so the program's signature can't be had.
    publisher = PublisherSignature::FromPemFile(key.publicKey);
    view.calls.clear();
    EXPECT_EQ(Run(), TapFileDownload::kFailed);
    // The .inf needs no signature itself, but it came in the same list as the refused program and
    // so stays out with it.
    EXPECT_FALSE(QFile::exists(home.file("OemWin2k.inf")));
    EXPECT_FALSE(QFile::exists(home.file("devcon64")));
    EXPECT_TRUE(TemporaryFiles().isEmpty());

    // Signed by the publisher: in place and executable.
    test::SignFile(key, served.file("devcon64"), served.file("devcon64.sig"));
    // The signature is looked for at the program's own URL with ".sig" added. SignFile has already
    // written it into `served`, so only the rule is missing.
    web.Add({.path = QStringLiteral("/files/devcon64.sig"), .file = served.file("devcon64.sig")});
    view.calls.clear();
    EXPECT_EQ(Run(), TapFileDownload::kSucceeded) << view.calls.join('\n').toStdString();
    EXPECT_EQ(ReadBytes(home.file("devcon64")), tool);
    EXPECT_TRUE(QFileInfo(home.file("devcon64")).isExecutable());
    // The signature serves only for the check and is not left behind in the install folder.
    EXPECT_TRUE(QDir(home.path()).entryList({QStringLiteral("*.sig")}).isEmpty());
}

TEST_F(TapFileDownloadTest, ListNamingNoFileOfAReleaseFetchesNothingAfterIt) {
    // A file of the user's own, under a name that the first bad list tries to fetch. It has to
    // survive all rounds unchanged.
    WriteBytes(home.file("client.ovpn"), "remote 203.0.113.7");
    // Each bad field comes second, after a good file that must not move in either.
    for (const QString& bad :
         {Url(QStringLiteral("client.ovpn")), Url(QStringLiteral("deploy.ini")),
          Url(QStringLiteral("OemWin2k.inf.tmp")), Url(QStringLiteral("..")),
          web.httpUrl(QStringLiteral("/files/tap0901.sys")), QStringLiteral("/")}) {
        // Each round starts from no rules and no requests; otherwise the request count below would
        // add up over the rounds.
        web.ClearRules();
        web.ClearRequests();
        Serve(QStringLiteral("OemWin2k.inf"), "[Version]");
        // This file is served so that the http entry names something that exists and has an
        // acceptable name; what sets that entry apart is its scheme.
        Serve(QStringLiteral("tap0901.sys"), "driver");
        List({Url(QStringLiteral("OemWin2k.inf")), bad});
        view.calls.clear();
        EXPECT_EQ(Run(), TapFileDownload::kFailed) << bad.toStdString();
        EXPECT_EQ(view.Matching(QStringLiteral("error")).size(), 1);
        EXPECT_TRUE(TemporaryFiles().isEmpty());
        EXPECT_FALSE(QFile::exists(home.file("OemWin2k.inf")));
        // A bad field is refused before any request is made for it. That differs from a listed
        // file that is merely absent, which is asked for and answered with 404.
        EXPECT_EQ(Fetched().size(), 2) << "the list and the first file, nothing for the bad one";
    }
    EXPECT_EQ(ReadBytes(home.file("client.ovpn")), "remote 203.0.113.7");
}

}  // namespace
}  // namespace nuv
