#pragma once

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tunnel/TapFileDownload.h"

class QLabel;
class QProgressBar;

namespace nuv {

class FileDownloader;
class FormPoster;
class Prompt;
class PublisherSignature;

// The driver-file download window (dialog 106, "파일 다운로드"): the overall bar 1056, the file
// bar 1059 and the text line 1061. It runs the download on a thread of its own and closes
// itself when the download reports its end; it has no button, and Escape or the close box do
// nothing, so the window never goes away while the download still writes into it.
class HttpDownloadDlg final : public QDialog, public TapDownloadView {
    Q_OBJECT

public:
    HttpDownloadDlg(TapFileDownload& download, Prompt& prompt, QWidget* parent = nullptr);
    // Asks a download that still runs (the program is ending) to stop, and waits for it.
    ~HttpDownloadDlg() override;

    // Set by the owner before Run: the file-list request.
    QString Url;
    QString FormBody;

    // Starts the download and runs the window modally until it ends; the download's outcome.
    int Run();
    int Outcome() const { return download_.Outcome(); }

    // The download thread's reports, carried out on the window's thread.
    void SetText(int id, const QString& text) override;
    void SetPosition(int id, int position) override;
    void ShowError(const QString& text) override;
    void PostDownloadCompleted(int wParam) override;

    // "DOWNLOAD_COMPLETED": wParam 1 ends the window as confirmed; anything else does nothing.
    void OnDownloadCompleted(int wParam);

    QString Text(int id) const;
    int Position(int id) const;

protected:
    void reject() override {}

private:
    TapFileDownload& download_;
    Prompt& prompt_;
    QHash<int, QLabel*> texts_;
    QHash<int, QProgressBar*> bars_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable errorAnswered_;
    bool errorOpen_ = false;  // a box asked for by the download thread is being shown
    bool closing_ = false;
};

// The download window as the TUN device asks for it: one window and one download per list,
// into the install folder.
class HttpDownloadRunner final : public TapDownloadWindow {
public:
    HttpDownloadRunner(FormPoster& web, FileDownloader& downloader,
                       const PublisherSignature& publisher, QString installFolder,
                       Prompt& prompt);
    int RunDownload(const QString& url, const QString& body) override;

private:
    FormPoster& web_;
    FileDownloader& downloader_;
    const PublisherSignature& publisher_;
    QString installFolder_;
    Prompt& prompt_;
};

}  // namespace nuv
