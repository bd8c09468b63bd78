#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace nuv {

class FileDownloader;
class FormPoster;
class PublisherSignature;
class StagedDownloads;
class UpdateView;

// The outcome text of a list that names a file no release carries, or not over https.
QString RefusedEntryText(const QString& name);

// One update run: asks the web API for the file list, downloads every file into the install
// folder under "<name>.tmp", checks every file against the release rules (a release's name,
// and for programs the publisher's signature, their own name and a newer version) and only then
// moves them all over the old files. Runs on the update thread; shows what it does through the
// view.
class UpdateRun {
public:
    enum class Outcome { NothingToUpdate, Updated, Failed };

    UpdateRun(FormPoster& web, FileDownloader& downloader, const PublisherSignature& publisher,
              UpdateView& view, QString installFolder);

    Outcome Run();
    // Where the reasons for a refused list or record go (the updater's daily log).
    void SetLog(std::function<void(const QString& line)> log) { log_ = std::move(log); }

    // True from the start of Run to its end; the window refuses to close meanwhile. Read by
    // the window's thread.
    bool Updating() const { return updating_.load(); }

private:
    Outcome Fail(StagedDownloads& staged, const QString& text = {});
    Outcome Refuse(StagedDownloads& staged, const QString& name, const QString& why);
    void Log(const QString& line) const;

    FormPoster& web_;
    FileDownloader& downloader_;
    const PublisherSignature& publisher_;
    UpdateView& view_;
    QString installFolder_;
    std::function<void(const QString& line)> log_;
    std::atomic<bool> updating_{false};
};

}  // namespace nuv
