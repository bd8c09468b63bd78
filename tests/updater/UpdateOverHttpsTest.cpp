#include <gtest/gtest.h>

#include <QThread>
#include <memory>

#include "SigningKeys.h"
#include "platform/ProgramLauncher.h"
#include "support/ReleasedProgram.h"
#include "support/WebStandIn.h"
#include "update/PublisherSignature.h"
#include "updater/CTarvoUpdateDlg.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateThread.h"
#include "webapi/CurlFileDownloader.h"
#include "webapi/CurlFormPoster.h"

// The update logic with its real window, the real HTTPS client and downloader, against the
// web stand-in: everything of NuvUpdate but its process start.
namespace nuv::test {
namespace {

const QString kSuccess = QStringLiteral("업데이트를 완료 하였습니다.누브존 서비스를 실행 합니다.");
const QString kFailure =
    QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다.");
const QByteArray& NewClient() {
    static const QByteArray program = ReleasedProgram("NuvClient", "1.0.0.10");
    return program;
}
const QByteArray& NewTool() {
    static const QByteArray program = ReleasedProgram("devcon", "1.0.0.10");
    return program;
}
// The install folder before the run: a release's programs and driver files.
const QStringList kInstalled{"NuvClient", "OemWin2k.inf", "devcon",
                             "devcon64",  "tap0901.cat",  "tap0901.sys"};

class RecordingLauncher final : public ProgramLauncher {
public:
    bool StartDetached(const QString& program, const QStringList& arguments) override {
        // Starts no process and notes one line per call, such as "<folder>/NuvClient boot".
        started << program + u' ' + arguments.join(u' ');
        return true;
    }
    QStringList started;
};

// The helpers above the protected part are public because the scenario table's lambdas call them
// from outside the class.
class UpdateOverHttps : public ::testing::Test {
public:
    QString Url(const QString& name) const { return web_->httpsUrl("/files/" + name); }
    // Serves a new file (and its signature when a signer is given); remembered for checks.
    void Serve(const QString& name, const QByteArray& content, const KeyPair* signer = nullptr) {
        // The scenario test later compares these contents with the install folder.
        served[name] = content;
        web_->Add({.path = "/files/" + name, .answer = content});
        if (signer)
            web_->Add(
                {.path = "/files/" + name + ".sig", .answer = SigningKeys::Sign(*signer, content)});
    }
    void AnswerList(const QByteArray& list, int status = 200) {
        web_->Add({.path = "/service/vodo/vodo_cs_contents.php",
                   .body = QByteArray("content=update_file_list"),
                   .method = "POST",
                   .status = status,
                   .answer = list});
    }

protected:
    static void SetUpTestSuite() { web_ = new WebStandIn; }
    static void TearDownTestSuite() {
        delete web_;
        web_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running without a server.
        ASSERT_TRUE(web_->running());
        web_->ClearRules();
        web_->ClearRequests();
        for (const QString& name : kInstalled) {
            const bool program = !name.contains(u'.');
            old[name] = program ? ReleasedProgram(name, "1.0.0.9") : "old " + name.toLatin1();
            WriteBytes(home.file(name), old[name]);
        }
    }

    // Runs the update thread's job against the window until the window closes.
    void RunUpdate() {
        // With this status rule the body of an error answer is still taken as the list, which the
        // scenario with status 500 relies on.
        CurlFormPoster poster(web_->host(), web_->caFile(), prompt, StatusRule::BodyOfAnyStatus);
        CurlFileDownloader downloader(web_->caFile());
        const auto check = PublisherSignature::FromPemFile(SigningKeys::Get().publisher.publicKey);
        // Window and run need each other: the window asks whether the run is updating, and the run
        // reports to the window. The pointer is therefore declared first and captured by
        // reference, and `run &&` covers the time before it is filled.
        std::unique_ptr<UpdateRun> run;
        dialog =
            std::make_unique<CTarvoUpdateDlg>(prompt, [&run] { return run && run->Updating(); });
        run = std::make_unique<UpdateRun>(poster, downloader, check, *dialog, home.path());
        CTarvoUpdateDlg* window = dialog.get();
        const UpdateThreadJob job{*run,
                                  launcher,
                                  home.path(),
                                  {"boot"},
                                  [](int) {},
                                  [window] {
                                      // The job finishes on the worker thread, while widgets
                                      // belong to the window's thread. The queued call waits for
                                      // the event loop there, so it also works if the job ends
                                      // before exec has started.
                                      QMetaObject::invokeMethod(
                                          window, [window] { window->OnCancel(); },
                                          Qt::QueuedConnection);
                                  }};
        std::unique_ptr<QThread> thread(QThread::create(job));
        thread->start();
        dialog->exec();
        // The job uses the run, poster and downloader, which are locals here, so the thread must
        // end before they are destroyed.
        thread->wait();
    }
    QStringList RequestTargets() const {
        QStringList targets;
        for (const auto& r : web_->Requests())
            targets << QString::fromLatin1(r.method + ' ' + r.target);
        return targets;
    }

    static WebStandIn* web_;
    TempFolder home;
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    std::unique_ptr<CTarvoUpdateDlg> dialog;
    QHash<QString, QByteArray> served;
    QHash<QString, QByteArray> old;
    const KeyPair* publisher = &SigningKeys::Get().publisher;
};

WebStandIn* UpdateOverHttps::web_ = nullptr;

// The expected requests show the order: the list, all files, and only then the signatures, and
// those just for the two programs. The driver file needs none.
TEST_F(UpdateOverHttps, SignedFilesReplaceTheOldOnesAndTheClientRestarts) {
    Serve("NuvClient", NewClient(), publisher);
    Serve("devcon", NewTool(), publisher);
    Serve("OemWin2k.inf", "new inf 10");
    AnswerList((Url("NuvClient") + ',' + Url("devcon") + ',' + Url("OemWin2k.inf")).toUtf8());

    RunUpdate();

    EXPECT_EQ(dialog->Text(1002), kSuccess);
    EXPECT_EQ(dialog->Text(1003), "전체 : 3 / 3 완료");
    // Still describes the last listed file, "new inf 10" with its 10 bytes; the signatures fetched
    // after it leave the text alone.
    EXPECT_EQ(dialog->Text(1001), "다운로드 : 10 bytes / 10 bytes");
    EXPECT_EQ(dialog->Position(1000), 100);
    EXPECT_EQ(dialog->Position(1004), 100);
    EXPECT_EQ(ReadBytes(home.file("NuvClient")), NewClient());
    EXPECT_EQ(ReadBytes(home.file("devcon")), NewTool());
    EXPECT_EQ(ReadBytes(home.file("OemWin2k.inf")), "new inf 10");
    EXPECT_EQ(FilesIn(home.path()).filter(".tmp"), QStringList());
    EXPECT_EQ(launcher.started, QStringList{home.file("NuvClient") + " boot"});
    EXPECT_EQ(RequestTargets(),
              (QStringList{"POST /service/vodo/vodo_cs_contents.php", "GET /files/NuvClient",
                           "GET /files/devcon", "GET /files/OemWin2k.inf",
                           "GET /files/NuvClient.sig", "GET /files/devcon.sig"}));
    EXPECT_TRUE(prompt.shown.empty());
}

// The count and the bar describe downloads, not success: a run can reach 100 and still fail at the
// signatures. The bar is a whole percentage rounded down, so 2 of 3 gives 66.
struct Scenario {
    const char* name;
    std::function<void(UpdateOverHttps&)> serve;  // serves the files and answers the list
    QString outcome;
    const char* count;
    int bar;
    bool replaced;  // the served files are in place
};

class UpdateOverHttpsScenario : public UpdateOverHttps,
                                public ::testing::WithParamInterface<Scenario> {};

// GoogleTest finds this function by argument type and prints the name instead of the struct's raw
// bytes.
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

TEST_P(UpdateOverHttpsScenario, TextsBarsAndFiles) {
    const Scenario& s = GetParam();
    s.serve(*this);
    RunUpdate();

    EXPECT_EQ(dialog->Text(1002), s.outcome);
    EXPECT_EQ(dialog->Text(1003), QString::fromUtf8(s.count));
    EXPECT_EQ(dialog->Position(1000), s.bar);
    // Nothing of the run is left behind, and either every served file is in or none is.
    EXPECT_EQ(FilesIn(home.path()), kInstalled);
    for (auto file = served.cbegin(); file != served.cend(); ++file) {
        // Served names must be among kInstalled, since `old` would give an empty array for an
        // unknown one.
        const QByteArray expected = s.replaced ? file.value() : old[file.key()];
        EXPECT_EQ(ReadBytes(home.file(file.key())), expected) << file.key().toStdString();
    }
    // The client is started again after a failed update too.
    EXPECT_EQ(launcher.started, QStringList{home.file("NuvClient") + " boot"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateOverHttpsScenario,
    ::testing::Values(
        Scenario{"unsigned client",
                 [](UpdateOverHttps& s) {
                     // The driver file would pass without a signature, but it stays old because
                     // the client beside it fails.
                     s.Serve("OemWin2k.inf", "new inf");
                     s.Serve("NuvClient", NewClient());  // no .sig: 404
                     s.AnswerList((s.Url("OemWin2k.inf") + ',' + s.Url("NuvClient")).toUtf8());
                 },
                 kFailure, "전체 : 2 / 2 완료", 100, false},
        Scenario{"client signed by a stranger",
                 [](UpdateOverHttps& s) {
                     s.Serve("NuvClient", NewClient(), &SigningKeys::Get().stranger);
                     s.AnswerList(s.Url("NuvClient").toUtf8());
                 },
                 kFailure, "전체 : 1 / 1 완료", 100, false},
        Scenario{"third of five fails",
                 [](UpdateOverHttps& s) {
                     QStringList list;
                     for (const char* name :
                          {"OemWin2k.inf", "tap0901.sys", "tap0901.cat", "devcon", "devcon64"}) {
                         // The third entry is listed but not served, so the count stops at 2 of 5,
                         // which is 40 percent, and the two files already fetched are not
                         // installed.
                         if (QByteArray(name) != "tap0901.cat")
                             s.Serve(name, QByteArray("new ") + name);
                         list << s.Url(name);
                     }
                     s.AnswerList(list.join(u',').toUtf8());
                 },
                 kFailure, "전체 : 2 / 5 완료", 40, false},
        Scenario{"trailing comma",
                 [](UpdateOverHttps& s) {
                     // The comma at the end adds an empty third entry. It counts in the total but
                     // needs no download, so the run succeeds at 2 of 3.
                     s.Serve("tap0901.sys", "new sys");
                     s.Serve("tap0901.cat", "new cat");
                     s.AnswerList(
                         (s.Url("tap0901.sys") + ',' + s.Url("tap0901.cat") + ',').toUtf8());
                 },
                 kSuccess, "전체 : 2 / 3 완료", 66, true},
        Scenario{"error page as the list",
                 [](UpdateOverHttps& s) {
                     // The page contains no comma and is taken as a single entry, hence 0 of 1.
                     s.AnswerList("<html><body>Internal Server Error</body></html>", 500);
                 },
                 kFailure, "전체 : 0 / 1 완료", 0, false}));

}  // namespace
}  // namespace nuv::test
