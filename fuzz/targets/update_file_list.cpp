// NuvUpdate's run over a file list as the web API answers it: every entry is checked by the
// updater's own rules before anything is fetched. Whatever the list holds, only an https
// address of a release's file is fetched, and only as "<name>.tmp" directly in the install
// folder.
#include "platform/TextCodec.h"
#include "support/FuzzInput.h"
#include "support/ScratchFolder.h"
#include "update/PublisherSignature.h"
#include "update/ReleaseFiles.h"
#include "update/StagedDownloads.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateView.h"
#include "webapi/FileDownloader.h"
#include "webapi/FormPoster.h"

using namespace nuv;

namespace {

class ListAnswer : public FormPoster {
public:
    QString answer;
    QString HttpFormPost(const QString&, const QString&) override { return answer; }
    QString HttpFormPostDirect(const QString&, const QString&) override { return {}; }
    QString HttpFormPostPlain(const QString&, const QString&) override { return {}; }
};

// Checks where each download would land and writes nothing: the run then stops at the
// release check of the unreadable files, before anything is put in place.
class LandingCheck : public FileDownloader {
public:
    int downloads = 0;
    bool Download(const QString& url, const QString& target, const Progress& progress) override {
        // Compared as text, not through QFileInfo: the exact path is what the updater opens,
        // and the check stays cheap next to the run it watches.
        static const QString folder = fuzz::ScratchFolder() + u'/';
        FUZZ_CHECK(target.startsWith(folder) && target.endsWith(QLatin1String(".tmp")));
        const QStringView name = QStringView(target).sliced(folder.size()).chopped(4);
        FUZZ_CHECK(!name.isEmpty() && name != u"." && name != u"..");
        FUZZ_CHECK(!name.contains(u'/') && !name.contains(QChar(u'\0')));
        FUZZ_CHECK(StagedDownloads::FileName(url) == name);
        FUZZ_CHECK(url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
        FUZZ_CHECK(ReleaseFileKindOf(name.toString()).has_value());
        ++downloads;
        progress(1, 1);
        return true;
    }
};

class SilentView : public UpdateView {
public:
    void SetText(int, const QString&) override {}
    void SetPosition(int, int position) override { FUZZ_CHECK(position >= 0 && position <= 100); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PublisherSignature noKey = PublisherSignature::FromPemFile(QString());
    ListAnswer web;
    web.answer =
        Utf8ToWide(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    LandingCheck downloader;
    SilentView view;
    UpdateRun run(web, downloader, noKey, view, fuzz::ScratchFolder());
    const UpdateRun::Outcome outcome = run.Run();
    if (downloader.downloads > 0) FUZZ_CHECK(outcome == UpdateRun::Outcome::Failed);
    FUZZ_CHECK(!run.Updating());
    return 0;
}
