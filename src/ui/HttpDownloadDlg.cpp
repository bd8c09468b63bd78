/*
 * Runs a driver-file download on a thread of its own while a modal window shows its progress. The
 * download thread calls the view methods, which queue their work to the window's thread, so
 * widgets are touched only there. Completion takes the same queue and ends exec(), after which Run
 * returns the download's outcome. Only an error report makes the download thread wait, until the
 * message is answered or the window is being destroyed.
 */
#include "ui/HttpDownloadDlg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/Prompt.h"

namespace nuv {

HttpDownloadDlg::HttpDownloadDlg(TapFileDownload& download, Prompt& prompt, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      download_(download),
      prompt_(prompt) {
    setObjectName(QStringLiteral("dialog%1").arg(download_ids::kDialog));
    setWindowTitle(QStringLiteral("파일 다운로드"));
    setMinimumWidth(360);

    auto* layout = new QVBoxLayout(this);
    auto addBar = [this, layout](int id) {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bars_.insert(id, bar);
        layout->addWidget(bar);
    };
    auto addText = [this, layout](int id) {
        auto* label = new QLabel(this);
        texts_.insert(id, label);
        layout->addWidget(label);
    };
    addBar(download_ids::kOverallBar);
    addText(download_ids::kUnusedText);
    addBar(download_ids::kFileBar);
    addText(download_ids::kStatusLine);
}

HttpDownloadDlg::~HttpDownloadDlg() {
    // The order matters: Abandon asks the download to stop, closing_ then frees a thread waiting
    // in ShowError, and only after that can join return. Joining first could wait forever on a box
    // nobody can answer.
    download_.Abandon();
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    errorAnswered_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int HttpDownloadDlg::Run() {
    // The thread gets its own copies of the strings. Run may be called once per window, since
    // assigning over a joinable std::thread ends the program.
    thread_ = std::thread(
        [this, url = Url, body = FormBody] { download_.DownloadFileList(url, body, *this); });
    exec();
    return Outcome();
}

void HttpDownloadDlg::SetText(int id, const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, id, text] {
            if (QLabel* label = texts_.value(id)) label->setText(text);
        },
        Qt::QueuedConnection);
}

void HttpDownloadDlg::SetPosition(int id, int position) {
    QMetaObject::invokeMethod(
        this,
        [this, id, position] {
            if (QProgressBar* bar = bars_.value(id)) bar->setValue(position);
        },
        Qt::QueuedConnection);
}

void HttpDownloadDlg::ShowError(const QString& text) {
    // Widgets live on the window's thread: the box is shown there while this thread waits. A
    // window that goes away releases the wait.
    std::unique_lock lock(mutex_);
    if (closing_) return;
    errorOpen_ = true;
    // Queuing returns at once, so holding the mutex here is harmless; the wait below releases it.
    // Called on the window's own thread, this method would block the event loop that has to show
    // the box.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            prompt_.Show({text, {}, PromptIcon::None, PromptButtons::Ok, false});
            {
                std::lock_guard answered(mutex_);
                errorOpen_ = false;
            }
            errorAnswered_.notify_all();
        },
        Qt::QueuedConnection);
    errorAnswered_.wait(lock, [this] { return !errorOpen_ || closing_; });
}

void HttpDownloadDlg::PostDownloadCompleted(int wParam) {
    QMetaObject::invokeMethod(
        this, [this, wParam] { OnDownloadCompleted(wParam); }, Qt::QueuedConnection);
}

void HttpDownloadDlg::OnDownloadCompleted(int wParam) {
    if (wParam == 1) done(QDialog::Accepted);
}

QString HttpDownloadDlg::Text(int id) const {
    const QLabel* label = texts_.value(id);
    return label ? label->text() : QString();
}

// -1 marks an identifier without a bar, as 0 is a real position.
int HttpDownloadDlg::Position(int id) const {
    const QProgressBar* bar = bars_.value(id);
    return bar ? bar->value() : -1;
}

HttpDownloadRunner::HttpDownloadRunner(FormPoster& web, FileDownloader& downloader,
                                       const PublisherSignature& publisher, QString installFolder,
                                       Prompt& prompt)
    : web_(web),
      downloader_(downloader),
      publisher_(publisher),
      installFolder_(std::move(installFolder)),
      prompt_(prompt) {}

int HttpDownloadRunner::RunDownload(const QString& url, const QString& body) {
    // Declared before the window so that it is destroyed after it: the window's destructor joins
    // the thread that still uses the download.
    TapFileDownload download(web_, downloader_, publisher_, installFolder_);
    HttpDownloadDlg window(download, prompt_, QApplication::activeWindow());
    window.Url = url;
    window.FormBody = body;
    return window.Run();
}

}  // namespace nuv
