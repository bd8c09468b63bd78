// The driver-file download window, run modally against the web stand-in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "ui/HttpDownloadDlg.h"
#include "update/PublisherSignature.h"
#include "webapi/CurlFileDownloader.h"
#include "webapi/CurlFormPoster.h"

namespace nuv {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WebStandIn;
using test::WriteBytes;

// Message boxes, with the thread each was shown on: widgets belong to the window's thread.
class ThreadRecordingPrompt final : public Prompt {
public:
    // Keeps the request before answering Ok, so a test can read each box's text, caption and
    // buttons after the modal run has ended.
    PromptAnswer Show(const PromptRequest& request) override {
        shown.push_back(request);
        onWindowThread.push_back(QThread::currentThread() ==
                                 QCoreApplication::instance()->thread());
        return PromptAnswer::Ok;
    }
    std::vector<PromptRequest> shown;
    // Grows in step with shown: entry i tells whether box i was raised on the application's
    // thread.
    std::vector<bool> onWindowThread;
};

const QString kList = QStringLiteral("/service/vodo/vodo_cs_contents.php");
const QString kBody = QStringLiteral("content=tap_file_list&arch=x64");

class HttpDownloadDlgTest : public ::testing::Test {
protected:
    // One web server serves the whole suite and is made before the first fixture, because each
    // fixture's web reference is bound to *server while that fixture is constructed.
    static void SetUpTestSuite() { server = new WebStandIn(); }
    static void TearDownTestSuite() { delete server; }
    // The server outlives each test, so rules left by the previous one are cleared first. An "old"
    // inf is put in the target folder so that a test can tell a replaced file from an untouched
    // one.
    HttpDownloadDlgTest() {
        web.ClearRules();
        WriteBytes(served.file("inf"), "[Version] new");
        WriteBytes(served.file("cat"), "catalogue");
        web.Add({.path = "/files/OemWin2k.inf", .file = served.file("inf")});
        web.Add({.path = "/files/tap0901.cat", .file = served.file("cat")});
        WriteBytes(home.file("OemWin2k.inf"), "old");
    }
    // Answers the list request with full addresses joined by commas: two names give
    // "…/files/a,…/files/b", with no comma at the end. Names need no rule of their own here, which
    // is how a test lists a file that cannot be fetched.
    void List(const QStringList& files) {
        QStringList urls;
        for (const QString& f : files) urls << web.httpsUrl(QStringLiteral("/files/") + f);
        web.Add({.path = kList, .body = kBody.toUtf8(), .answer = urls.join(u',').toUtf8()});
    }
    QStringList TemporaryFiles() const {
        return QDir(home.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files);
    }

    static inline WebStandIn* server = nullptr;
    // Must stay declared above poster and downloader: members are initialised in declaration
    // order, and both take their host or certificate file from it.
    WebStandIn& web = *server;
    TempFolder home;
    TempFolder served;
    ThreadRecordingPrompt prompt;
    // Separate from prompt, so a box raised by the form poster is not counted among the window's
    // own.
    test::ScriptedPrompt webPrompt;
    CurlFormPoster poster{web.host(), web.caFile(), webPrompt, StatusRule::BodyOf200Only};
    CurlFileDownloader downloader{web.caFile()};
    PublisherSignature publisher;
};

TEST_F(HttpDownloadDlgTest, FailingSecondFileClosesTheWindowWithNoTemporaryFileLeft) {
    List({QStringLiteral("OemWin2k.inf"), QStringLiteral("tap0901.sys"),  // the second: 404
          QStringLiteral("tap0901.cat")});
    TapFileDownload download(poster, downloader, publisher, home.path());
    HttpDownloadDlg window(download, prompt);
    window.Url = TapFileListUrl(web.host());
    window.FormBody = kBody;
    EXPECT_EQ(window.Outcome(), -1) << "-1 from the start";

    // Runs the window modally, so the checks below see the state after it has closed.
    EXPECT_EQ(window.Run(), -1);

    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다."));
    EXPECT_TRUE(prompt.shown[0].caption.isEmpty()) << "the program's name";
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
    EXPECT_TRUE(prompt.onWindowThread[0]);
    EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(' ').toStdString();
    // The first file had already arrived, as the "1 / 3" below shows, yet the old inf still
    // stands: a download that breaks off replaces nothing.
    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "old");
    EXPECT_FALSE(QFile::exists(home.file("tap0901.cat")));
    EXPECT_EQ(window.Text(download_ids::kStatusLine), QStringLiteral("전체 : 1 / 3 완료"));
    // One file of three as a whole percentage: 100 / 3 gives 33.
    EXPECT_EQ(window.Position(download_ids::kOverallBar), 33);
}

TEST_F(HttpDownloadDlgTest, RunnerShowsTheWindowUntilEveryFileIsInPlace) {
    List({QStringLiteral("OemWin2k.inf"), QStringLiteral("tap0901.cat")});
    HttpDownloadRunner runner(poster, downloader, publisher, home.path(), prompt);
    // The runner makes and runs the window itself, so its return value is the only outcome seen
    // here: 1 for success, against -1 in the failing case above.
    EXPECT_EQ(runner.RunDownload(TapFileListUrl(web.host()), kBody), 1);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "[Version] new");
    EXPECT_EQ(ReadBytes(home.file("tap0901.cat")), "catalogue");
    EXPECT_TRUE(TemporaryFiles().isEmpty());
}

TEST_F(HttpDownloadDlgTest, OnlyTheCompletionClosesTheWindow) {
    TapFileDownload download(poster, downloader, publisher, home.path());
    HttpDownloadDlg window(download, prompt);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("파일 다운로드"));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    window.show();
    // Escape and close() are the usual ways out of a dialog; both must leave it open.
    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();
    EXPECT_TRUE(window.isVisible());
    // The completion is called by hand, with no download started. A value of 0 leaves the window
    // up; 1 closes it as accepted.
    window.OnDownloadCompleted(0);
    EXPECT_TRUE(window.isVisible());
    window.OnDownloadCompleted(1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace nuv
