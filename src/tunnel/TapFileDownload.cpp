#include "tunnel/TapFileDownload.h"

#include <QDir>
#include <QFileInfo>
#include <array>

#include "platform/ByteSize.h"
#include "platform/DeployConfig.h"
#include "update/StagedDownloads.h"
#include "webapi/FormPoster.h"

namespace nuv {
namespace {

const QString kDownloadFailed =
    QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다.");

constexpr std::array kInstallFolderOwnFiles{
    "deploy.ini",     "NUVClientSetup.ini", "Encrypt.dat", "DynamicIPUse", "CheckedIP",
    "NUVRasEntry",    "client.ovpn",        "ca.crt",      "cl1.crt",      "cl1.key",
    "NuvClient.lock", "nuv_openvpn.pid",
};

QString CountText(int done, int n) {
    return QStringLiteral("전체 : %1 / %2 완료").arg(done).arg(n);
}

}  // namespace

QString TapFileListUrl(const QString& webHost) {
    return QStringLiteral("http://%1/service/vodo/vodo_cs_contents.php").arg(webHost);
}

QString TapFileListBody(const QString& architecture) {
    return QStringLiteral("content=tap_file_list&arch=%1").arg(architecture);
}

QStringList FilesKeptFromDriverDownload(const QString& installFolder, const DeployConfig& deploy) {
    QStringList kept;
    for (const char* name : kInstallFolderOwnFiles) kept << QString::fromLatin1(name);
    const QDir folder(installFolder);
    for (const QString& file : {deploy.CaFile, deploy.PublisherKey}) {
        if (file.isEmpty()) continue;
        const QFileInfo info(folder.absoluteFilePath(file));
        if (QDir(info.absolutePath()) == folder) kept << info.fileName();
    }
    return kept;
}

TapFileDownload::TapFileDownload(FormPoster& web, FileDownloader& downloader,
                                 const PublisherSignature& publisher, QString downloadFolder,
                                 QStringList keptFiles)
    : web_(web),
      downloader_(downloader),
      publisher_(publisher),
      folder_(std::move(downloadFolder)),
      keptFiles_(std::move(keptFiles)) {}

void TapFileDownload::DownloadFileList(const QString& url, const QString& body,
                                       TapDownloadView& view) {
    outcome_ = kFailed;
    QDir().mkpath(folder_);
    const QString answer = web_.HttpFormPostDirect(url, body);
    if (answer.isEmpty()) {
        view.PostDownloadCompleted(1);
        return;
    }

    const QStringList entries = StagedDownloads::SplitList(answer);
    const QStringList names = StagedDownloads::FileNames(entries);
    const auto n = int(entries.size());
    view.SetText(download_ids::kStatusLine, CountText(0, n));

    StagedDownloads staged(downloader_, publisher_, folder_);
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
        if (abandoned_) return fail(false);
        const QString name = StagedDownloads::FileName(entry);
        // A name that is no plain file of the folder, or one of the folder's own files, ends
        // the run before anything is fetched for it, like a failed download.
        if (!StagedDownloads::AcceptableName(name, names) || keptFiles_.contains(name))
            return fail(true);
        if (!staged.Fetch(entry, name, progress)) return fail(true);
        view.SetText(download_ids::kStatusLine, CountText(done, n));
        view.SetPosition(download_ids::kOverallBar, 100 * done / n);
    }
    if (abandoned_) return fail(false);
    if (!staged.CheckPrograms()) return fail(true);

    // Every file is in and checked; only now is anything replaced.
    staged.PutInPlace();
    outcome_ = kSucceeded;
    view.PostDownloadCompleted(1);
}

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
