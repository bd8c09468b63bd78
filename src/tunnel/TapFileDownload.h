#pragma once

#include <QString>
#include <QStringList>
#include <atomic>

namespace nuv {

class FileDownloader;
class FormPoster;
class PublisherSignature;

// Controls of the download window (dialog 106).
namespace download_ids {
inline constexpr int kDialog = 106;
inline constexpr int kOverallBar = 1056;  // share of the files done
inline constexpr int kUnusedText = 1060;
inline constexpr int kFileBar = 1059;     // share of the current file done
inline constexpr int kStatusLine = 1061;  // file count, then the bytes of the current file
}  // namespace download_ids

// The download window as the download thread sees it. Every call comes from that thread; the
// window carries texts and bars out on its own thread, in order.
class TapDownloadView {
public:
    virtual ~TapDownloadView() = default;
    virtual void SetText(int id, const QString& text) = 0;
    virtual void SetPosition(int id, int position) = 0;
    // A message box on the window (the program's name as caption, OK); returns once it is
    // closed.
    virtual void ShowError(const QString& text) = 0;
    // "DOWNLOAD_COMPLETED": the run is over and its outcome is set. wParam 1 closes the window.
    virtual void PostDownloadCompleted(int wParam) = 0;
};

// Runs the download window modally for one driver-file list and answers its outcome: 1 when
// every file was downloaded and put in place, -1 otherwise.
class TapDownloadWindow {
public:
    virtual ~TapDownloadWindow() = default;
    virtual int RunDownload(const QString& url, const QString& body) = 0;
};

// The tap_file_list request: an https form post to the web host with the architecture ("x64"
// or "x86") of the device tool, with the web API's certificate checks.
QString TapFileListUrl(const QString& webHost);
QString TapFileListBody(const QString& architecture);

// The driver-file download (DownloadFileList) of the download window: fetches the file list,
// downloads every file into the download folder under "<name>.tmp", checks every file against
// the updater's release rules (only a release's files, over https; programs signed by the
// publisher for their name and a newer version) and only then moves them all into place.
class TapFileDownload {
public:
    static constexpr int kSucceeded = 1;
    static constexpr int kFailed = -1;

    TapFileDownload(FormPoster& web, FileDownloader& downloader,
                    const PublisherSignature& publisher, QString downloadFolder);

    // Runs on the download thread. The outcome is set before the completion is posted.
    void DownloadFileList(const QString& url, const QString& body, TapDownloadView& view);
    int Outcome() const { return outcome_.load(); }
    // A window that goes away asks the run to stop before its next file; the run then removes
    // its temporary files and ends with -1.
    void Abandon() { abandoned_ = true; }

    // One progress report of the current file: its bytes in 1061 and the file bar.
    static void OnProgress(TapDownloadView& view, quint64 progress, quint64 progressMax);

private:
    FormPoster& web_;
    FileDownloader& downloader_;
    const PublisherSignature& publisher_;
    QString folder_;
    std::atomic<int> outcome_{kFailed};
    std::atomic<bool> abandoned_{false};
};

}  // namespace nuv
