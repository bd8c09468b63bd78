#include "updater/UpdateRun.h"

#include "update/MoveJournal.h"
#include "update/StagedDownloads.h"
#include "updater/CProgressCallback.h"
#include "updater/UpdateControlIds.h"
#include "updater/UpdateView.h"
#include "webapi/FileDownloader.h"
#include "webapi/FormPoster.h"

namespace nuv {

UpdateRun::UpdateRun(FormPoster& web, FileDownloader& downloader,
                     const PublisherSignature& publisher, UpdateView& view, QString installFolder)
    : web_(web),
      downloader_(downloader),
      publisher_(publisher),
      view_(view),
      installFolder_(std::move(installFolder)) {}

UpdateRun::Outcome UpdateRun::Run() {
    updating_ = true;
    // An earlier run that was killed between two moves is finished before anything else.
    const MoveJournal journal(installFolder_);
    journal.Finish();
    const QString list = web_.HttpFormPost(QStringLiteral("/service/vodo/vodo_cs_contents.php"),
                                           QStringLiteral("content=update_file_list"));
    if (list.isEmpty()) {
        view_.SetText(update_ids::kOutcomeText, QStringLiteral("업데이트 파일이 없습니다."));
        updating_ = false;
        return Outcome::NothingToUpdate;
    }

    const QStringList entries = StagedDownloads::SplitList(list);
    const auto n = int(entries.size());
    const QStringList names = StagedDownloads::FileNames(entries);
    view_.SetText(update_ids::kOverallCountText, QStringLiteral("전체 : 0 / %1 완료").arg(n));

    StagedDownloads staged(downloader_, publisher_, installFolder_);
    CProgressCallback callback(view_);
    for (int k = 1; k <= n; ++k) {
        const QString& entry = entries[k - 1];
        if (entry.isEmpty()) continue;
        const QString name = StagedDownloads::FileName(entry);
        // A name that is not a plain file of the install folder, or that is another entry's
        // temporary file, ends the run before anything is fetched for it.
        if (!StagedDownloads::AcceptableName(name, names)) return Fail(staged);
        if (!staged.Fetch(entry, name, [&callback](quint64 received, quint64 total) {
                callback.OnProgress(received, total);
            }))
            return Fail(staged);
        view_.SetText(update_ids::kOverallCountText,
                      QStringLiteral("전체 : %1 / %2 완료").arg(k).arg(n));
        view_.SetPosition(update_ids::kOverallBar, 100 * k / n);
    }

    // Every file is in and every program signed; only now is anything replaced.
    if (!staged.CheckPrograms()) return Fail(staged);
    // Without the record of the moves, a run killed between two of them would leave old and
    // new programs side by side for good; so no record, no moves.
    if (!staged.PutInPlace([&journal](const QStringList& due) { return journal.Write(due); }))
        return Fail(staged);
    journal.Remove();
    view_.SetText(update_ids::kOutcomeText,
                  QStringLiteral("업데이트를 완료 하였습니다.누브존 서비스를 실행 합니다."));
    updating_ = false;
    return Outcome::Updated;
}

UpdateRun::Outcome UpdateRun::Fail(StagedDownloads& staged) {
    view_.SetText(update_ids::kOutcomeText,
                  QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다."));
    staged.Discard();
    updating_ = false;
    return Outcome::Failed;
}

}  // namespace nuv
