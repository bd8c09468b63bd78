/*
 * Fetches the list of adapter files, downloads each into a staging area, and replaces the
 * installed ones only when the whole set has passed its checks. DownloadFileList does all of this
 * in one call and posts completion once on every path. The posted value is 1 for success and
 * failure alike, so the result has to be read from outcome_, which is set before the post.
 */
#include "tunnel/TapFileDownload.h"

#include <QDir>

#include "platform/ByteSize.h"
#include "update/ReleaseFiles.h"
#include "update/StagedDownloads.h"
#include "webapi/FormPoster.h"

namespace nuv {
namespace {

const QString kDownloadFailed =
    QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다.");

QString CountText(int done, int n) {
    return QStringLiteral("전체 : %1 / %2 완료").arg(done).arg(n);
}

}  // namespace

QString TapFileListUrl(const QString& webHost) {
    return QStringLiteral("https://%1/service/vodo/vodo_cs_contents.php").arg(webHost);
}

QString TapFileListBody(const QString& architecture) {
    return QStringLiteral("content=tap_file_list&arch=%1").arg(architecture);
}

TapFileDownload::TapFileDownload(FormPoster& web, FileDownloader& downloader,
                                 const PublisherSignature& publisher, QString downloadFolder)
    : web_(web),
      downloader_(downloader),
      publisher_(publisher),
      folder_(std::move(downloadFolder)) {}

void TapFileDownload::DownloadFileList(const QString& url, const QString& body,
                                       TapDownloadView& view) {
    outcome_ = kFailed;
    QDir().mkpath(folder_);
    // The list decides what lands in the install folder, so it never comes over plain HTTP.
    const bool secure = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // A URL that is not https sends nothing and ends like an empty answer, without an error box.
    const QString answer = secure ? web_.HttpFormPostDirect(url, body) : QString();
    if (answer.isEmpty()) {
        view.PostDownloadCompleted(1);
        return;
    }

    const QStringList entries = StagedDownloads::SplitList(answer);
    const auto n = int(entries.size());
    view.SetText(download_ids::kStatusLine, CountText(0, n));

    StagedDownloads staged(downloader_, publisher_, folder_);
    // Every failure after the list has arrived ends here, and the staged files are discarded. The
    // flag is false for an abandoned run, which ends without an error message.
    const auto fail = [&](bool tell) {
        if (tell) view.ShowError(kDownloadFailed);
        staged.Discard();
        outcome_ = kFailed;
        view.PostDownloadCompleted(1);
    };
    const auto progress = [&view](quint64 received, quint64 total) {
        OnProgress(view, received, total);
    };
    for (int i = 0; i < n; ++i) {
        // The count moves with the field index, so empty fields count as done.
        const int done = i + 1;
        const QString& entry = entries[i];
        if (entry.isEmpty()) continue;
        // Abandoning takes effect between files, and once more after the last one.
        if (abandoned_) return fail(false);
        const QString name = StagedDownloads::FileName(entry);
        // Only a release's own files, and only over https: anything else ends the run before
        // it is fetched, like a failed download.
        if (ListEntryRefusal(entry)) return fail(true);
        if (!staged.Fetch(entry, name, progress)) return fail(true);
        view.SetText(download_ids::kStatusLine, CountText(done, n));
        // With four fields of which the second is empty, the bar goes to 25, 75 and 100.
        view.SetPosition(download_ids::kOverallBar, 100 * done / n);
    }
    if (abandoned_) return fail(false);
    // As with the refusal above, a result here means that a check failed.
    if (staged.CheckFiles()) return fail(true);

    // Every file is in and checked; only now is anything replaced.
    staged.PutInPlace();
    outcome_ = kSucceeded;
    view.PostDownloadCompleted(1);
}

// A maximum of 0 means the size is unknown, so the bar stays at 0 and nothing is divided by it.
// Otherwise 512 of 2048 bytes gives 25; the arithmetic in double keeps the multiplication by 100
// from overflowing.
void TapFileDownload::OnProgress(TapDownloadView& view, quint64 progress, quint64 progressMax) {
    const QString done = FormatByteSize(progress);
    if (progressMax != 0) {
        view.SetText(download_ids::kStatusLine,
                     QStringLiteral("다운로드 : %1 / %2").arg(done, FormatByteSize(progressMax)));
        view.SetPosition(download_ids::kFileBar,
                         int(double(progress) * 100.0 / double(progressMax)));
    } else {
        view.SetText(download_ids::kStatusLine,
                     QStringLiteral("다운로드 : %1 (total size unknown)").arg(done));
        view.SetPosition(download_ids::kFileBar, 0);
    }
}

}  // namespace nuv
