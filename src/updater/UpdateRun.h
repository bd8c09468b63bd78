#pragma once

#include <QString>
#include <QStringList>
#include <atomic>

namespace nuv {

class FileDownloader;
class FormPoster;
class PublisherSignature;
class StagedDownloads;
class UpdateView;

// One update run: asks the web API for the file list, downloads every file into the install
// folder under "<name>.tmp", checks the publisher's signature of every program among them and
// only then moves them all over the old files. Runs on the update thread; shows what it does
// through the view.
class UpdateRun {
public:
    enum class Outcome { NothingToUpdate, Updated, Failed };

    UpdateRun(FormPoster& web, FileDownloader& downloader, const PublisherSignature& publisher,
              UpdateView& view, QString installFolder);

    Outcome Run();

    // True from the start of Run to its end; the window refuses to close meanwhile. Read by
    // the window's thread.
    bool Updating() const { return updating_.load(); }

private:
    Outcome Fail(StagedDownloads& staged);

    FormPoster& web_;
    FileDownloader& downloader_;
    const PublisherSignature& publisher_;
    UpdateView& view_;
    QString installFolder_;
    std::atomic<bool> updating_{false};
};

}  // namespace nuv
