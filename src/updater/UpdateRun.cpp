#include "updater/UpdateRun.h"

#include <sys/stat.h>

#include <QFile>
#include <cstdio>
#include <vector>

#include "update/PublisherSignature.h"
#include "updater/CProgressCallback.h"
#include "updater/UpdateControlIds.h"
#include "updater/UpdateFileList.h"
#include "updater/UpdateView.h"
#include "webapi/FileDownloader.h"
#include "webapi/FormPoster.h"

namespace nuv {
namespace {

const QString kTemporarySuffix = QStringLiteral(".tmp");
const QString kSignatureSuffix = QStringLiteral(".sig");

// Downloads arrive without execute permission. A program that passed the publisher's check
// gets rwxr-xr-x so the restarted client can run; any other file keeps the permissions of
// the file it replaces, minus execute, so nothing unsigned ever becomes runnable.
void SetReplacementMode(const QByteArray& temporary, const QByteArray& target, bool program) {
    mode_t mode = 0644;
    struct stat old {};
    if (program)
        mode = 0755;
    else if (::stat(target.constData(), &old) == 0)
        mode = old.st_mode & 0666;
    ::chmod(temporary.constData(), mode);
}

}  // namespace

UpdateRun::UpdateRun(FormPoster& web, FileDownloader& downloader,
                     const PublisherSignature& publisher, UpdateView& view, QString installFolder)
    : web_(web),
      downloader_(downloader),
      publisher_(publisher),
      view_(view),
      installFolder_(std::move(installFolder)) {}

UpdateRun::Outcome UpdateRun::Run() {
    updating_ = true;
    const QString list = web_.HttpFormPost(QStringLiteral("/service/vodo/vodo_cs_contents.php"),
                                           QStringLiteral("content=update_file_list"));
    if (list.isEmpty()) {
        view_.SetText(update_ids::kOutcomeText, QStringLiteral("업데이트 파일이 없습니다."));
        updating_ = false;
        return Outcome::NothingToUpdate;
    }

    const QStringList entries = SplitUpdateFileList(list);
    const auto n = int(entries.size());
    QStringList names;
    for (const QString& entry : entries)
        if (!entry.isEmpty()) names << UpdateFileName(entry);
    view_.SetText(update_ids::kOverallCountText, QStringLiteral("전체 : 0 / %1 완료").arg(n));

    struct Download {
        QString entry;
        QString name;
        bool program = false;
    };
    std::vector<Download> downloads;
    QStringList temporaryFiles;
    CProgressCallback callback(view_);
    for (int k = 1; k <= n; ++k) {
        const QString& entry = entries[k - 1];
        if (entry.isEmpty()) continue;
        const QString name = UpdateFileName(entry);
        // A name that is not a plain file of the install folder could never be moved into
        // place safely, so the run ends before anything is fetched for it. So does a name
        // that is another entry's temporary file: its move would put unchecked content
        // under the name of a file that passed the signature check.
        if (!IsSafeUpdateFileName(name) || names.contains(name + kTemporarySuffix) ||
            (name.endsWith(kTemporarySuffix) &&
             names.contains(name.chopped(kTemporarySuffix.size()))))
            return Fail(temporaryFiles);
        const QString temporary = InstallFile(name + kTemporarySuffix);
        temporaryFiles << temporary;
        if (!downloader_.Download(entry, temporary, [&callback](quint64 received, quint64 total) {
                callback.OnProgress(received, total);
            }))
            return Fail(temporaryFiles);
        downloads.push_back({entry, name, false});
        view_.SetText(update_ids::kOverallCountText,
                      QStringLiteral("전체 : %1 / %2 완료").arg(k).arg(n));
        view_.SetPosition(update_ids::kOverallBar, 100 * k / n);
    }

    for (Download& d : downloads) {
        const QString temporary = InstallFile(d.name + kTemporarySuffix);
        d.program = IsProgramFile(d.name, temporary);
        if (d.program && !SignedByPublisher(d.entry, temporary)) return Fail(temporaryFiles);
    }

    // Every file is in and checked; only now is anything replaced. rename(2) replaces the
    // old file in one step, also a program that is running.
    for (const Download& d : downloads) {
        const QByteArray from = QFile::encodeName(InstallFile(d.name + kTemporarySuffix));
        const QByteArray to = QFile::encodeName(InstallFile(d.name));
        SetReplacementMode(from, to, d.program);
        std::rename(from.constData(), to.constData());
    }
    view_.SetText(update_ids::kOutcomeText,
                  QStringLiteral("업데이트를 완료 하였습니다.누브존 서비스를 실행 합니다."));
    updating_ = false;
    return Outcome::Updated;
}

bool UpdateRun::SignedByPublisher(const QString& entry, const QString& temporaryFile) {
    // Without the publisher's key nothing could pass; the signature is not even fetched.
    if (!publisher_.HasKey()) return false;
    const QString signatureFile = temporaryFile + kSignatureSuffix;
    const bool fetched =
        downloader_.Download(entry + kSignatureSuffix, signatureFile, [](quint64, quint64) {});
    const bool valid = fetched && publisher_.VerifyFile(temporaryFile, signatureFile);
    QFile::remove(signatureFile);
    return valid;
}

UpdateRun::Outcome UpdateRun::Fail(const QStringList& temporaryFiles) {
    view_.SetText(update_ids::kOutcomeText,
                  QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다."));
    for (const QString& file : temporaryFiles) QFile::remove(file);
    updating_ = false;
    return Outcome::Failed;
}

}  // namespace nuv
