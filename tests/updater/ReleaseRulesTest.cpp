// What an update list or a driver-file list may put into the install folder: only a release's
// files, over https, and programs only when the publisher signed them for that name and a
// newer version. Every row runs through both lists; only the last row may move anything.
#include <gtest/gtest.h>

#include "SigningKeys.h"
#include "UpdaterFakes.h"
#include "support/ReleasedProgram.h"
#include "tunnel/TapFileDownload.h"
#include "update/PublisherSignature.h"
#include "updater/UpdateRun.h"

namespace nuv::test {
namespace {

const QString kDownloadFailed =
    QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다.");

enum class ListKind { Update, Driver };

// The driver-file list arrives through HttpFormPostDirect; the update list through HttpFormPost.
class ListWeb final : public FormPoster {
public:
    QString HttpFormPost(const QString&, const QString&) override { return answer; }
    // The address is noted before answering, so an empty directUrls proves that the driver list
    // was not requested this way.
    QString HttpFormPostDirect(const QString& url, const QString&) override {
        directUrls << url;
        return answer;
    }
    QString HttpFormPostPlain(const QString&, const QString&) override { return {}; }
    QString answer;
    QStringList directUrls;
};

// Keeps the error texts and drops all progress calls, since the tests judge the driver list by its
// errors, its outcome and the files.
class DriverView final : public TapDownloadView {
public:
    void SetText(int, const QString&) override {}
    void SetPosition(int, int) override {}
    void ShowError(const QString& text) override { errors << text; }
    void PostDownloadCompleted(int) override {}
    QStringList errors;
};

struct Row {
    const char* what;
    const char* url;         // the list entry
    QByteArray content;      // served at the entry
    bool signedByPublisher;  // a signature is served beside it
    QString updateText;      // the update run's outcome text
};

// Runs one list entry against a fake web and a real temporary install folder. Each row needs this
// order: Install resets the files and records them in `before`, Serve sets up the answer and
// downloads, RunList runs the chosen list, and a new Snapshot is compared with `before`.
class ReleaseRulesTest : public ::testing::Test {
protected:
    ReleaseRulesTest()
        : publisher(PublisherSignature::FromPemFile(SigningKeys::Get().publisher.publicKey)) {}

    // An install folder as the package and the administrator leave it.
    void Install() {
        WriteBytes(home.file("NuvClient"), ReleasedProgram("NuvClient", "1.0.0.9"));
        for (const char* name : {"deploy.ini", "client.ovpn", "ca.pem", "publisher.pem",
                                 ".package-stamp", "OemWin2k.inf"})
            WriteBytes(home.file(name), QByteArray("installed ") + name);
        WriteBytes(outside.file("NuvClient"), "outside");
        before = Snapshot();
    }
    QHash<QString, QByteArray> Snapshot() const {
        QHash<QString, QByteArray> files;
        for (const QString& name : FilesIn(home.path())) files[name] = ReadBytes(home.file(name));
        // `outside` is a separate temporary folder, not the parent of `home`. The key is a label
        // that no entry of `home` can share, because directory entries contain no slash.
        files["../NuvClient"] = ReadBytes(outside.file("NuvClient"));
        return files;
    }
    void Serve(const Row& row) {
        // A new object drops the files and requests of the row before; otherwise an old signature
        // could still be served under the same address.
        downloads = FakeDownloader();
        const QString url = QString::fromLatin1(row.url);
        downloads.files[url] = row.content;
        if (row.signedByPublisher)
            downloads.files[url + ".sig"] =
                SigningKeys::Sign(SigningKeys::Get().publisher, row.content);
        web.answer = url;
    }
    // Runs the list of `kind`; true when it reports success.
    bool RunList(ListKind kind, QString& text) {
        // Both branches turn their run into a success flag and a text. The update list gives its
        // text 1002; the driver list gives all its errors joined with "|", so a second error would
        // no longer match the single expected text.
        if (kind == ListKind::Update) {
            RecordingUpdateView view;
            UpdateRun run(web, downloads, publisher, view, home.path());
            const bool updated = run.Run() == UpdateRun::Outcome::Updated;
            text = view.texts[1002];
            return updated;
        }
        DriverView view;
        TapFileDownload download(web, downloads, publisher, home.path());
        download.DownloadFileList(TapFileListUrl("h"), TapFileListBody("x64"), view);
        text = view.errors.join(u'|');
        return download.Outcome() == TapFileDownload::kSucceeded;
    }

    TempFolder home;
    TempFolder outside;
    ListWeb web;
    FakeDownloader downloads;
    PublisherSignature publisher;
    QHash<QString, QByteArray> before;
};

TEST_F(ReleaseRulesTest, OnlyANewerBuildSignedForItsNameMoves) {
    const QByteArray newClient = ReleasedProgram("NuvClient", "1.0.0.10");
    const auto refused = [](const char* name) { return RefusedEntryText(QString::fromUtf8(name)); };
    const Row rows[] = {
        {"deploy.ini", "https://h/deploy.ini", "[Deploy]\nWebHost=elsewhere\n", true,
         refused("deploy.ini")},
        {"OpenVPN's configuration", "https://h/client.ovpn", "remote elsewhere\n", true,
         refused("client.ovpn")},
        {"the PublisherKey file", "https://h/publisher.pem", "-----BEGIN PUBLIC KEY-----", true,
         refused("publisher.pem")},
        {"the CaFile file", "https://h/ca.pem", "-----BEGIN CERTIFICATE-----", true,
         refused("ca.pem")},
        {"the record of moves", "https://h/NuvUpdate.moves", "NuvUpdate moves 2\n", true,
         refused("NuvUpdate.moves")},
        {"a temporary file", "https://h/client.ovpn.tmp", "remote elsewhere\n", true,
         refused("client.ovpn.tmp")},
        {"the package stamp", "https://h/.package-stamp", "NuvClient 123 1766000000\n", true,
         refused(".package-stamp")},
        {"a name that leaves the folder", "https://h/files/..", newClient, true, refused("..")},
        {"a newer build over plain HTTP", "http://h/NuvClient", newClient, true,
         refused("NuvClient")},
        {"an older signed build", "https://h/NuvClient", ReleasedProgram("NuvClient", "1.0.0.8"),
         true, kDownloadFailed},
        {"the installed build again", "https://h/NuvClient",
         ReleasedProgram("NuvClient", "1.0.0.9"), true, kDownloadFailed},
        {"a signed devcon64 served as NuvClient", "https://h/NuvClient",
         ReleasedProgram("devcon64", "1.0.0.10"), true, kDownloadFailed},
        {"a newer build without the publisher's signature", "https://h/NuvClient", newClient, false,
         kDownloadFailed},
        {"a newer build signed for its name", "https://h/NuvClient", newClient, true,
         QStringLiteral("업데이트를 완료 하였습니다.누브존 서비스를 실행 합니다.")},
    };
    for (const ListKind kind : {ListKind::Update, ListKind::Driver}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind == ListKind::Update ? "update list: " : "driver list: ") +
                         row.what);
            Install();
            Serve(row);
            QString text;
            // Found by address, so `row` must stay a reference into the array, and the row that
            // may move a file must stay at the end.
            const bool last = &row == &rows[std::size(rows) - 1];

            EXPECT_EQ(RunList(kind, text), last);

            // Comparing the whole folder also catches added or removed files, such as a leftover
            // temporary file or a stored signature, besides changed content.
            QHash<QString, QByteArray> expected = before;
            if (last) expected["NuvClient"] = newClient;
            EXPECT_EQ(Snapshot(), expected);
            if (kind == ListKind::Update)
                EXPECT_EQ(text, row.updateText);
            else
                EXPECT_EQ(text, last ? QString() : kDownloadFailed);
        }
    }
}

// The list answer and its file are both ready, so empty request logs show that the run ended at
// the list's own address. The last check shows that the address normally built for the list uses
// https.
TEST_F(ReleaseRulesTest, PlainHttpDriverListIsNeverAsked) {
    Install();
    web.answer = "https://h/OemWin2k.inf";
    downloads.files["https://h/OemWin2k.inf"] = "new inf";
    DriverView view;
    TapFileDownload download(web, downloads, publisher, home.path());

    download.DownloadFileList(QStringLiteral("http://h/service/vodo/vodo_cs_contents.php"),
                              TapFileListBody("x64"), view);

    EXPECT_EQ(download.Outcome(), TapFileDownload::kFailed);
    EXPECT_TRUE(web.directUrls.isEmpty());
    EXPECT_TRUE(downloads.requested.isEmpty());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(TapFileListUrl("h").startsWith("https://h/"));
}

}  // namespace
}  // namespace nuv::test
