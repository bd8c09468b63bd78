#include "updater/UpdateRun.h"

#include "update/MoveJournal.h"
#include "update/ReleaseFiles.h"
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
    journal.Finish(publisher_, log_);
    const QString list = web_.HttpFormPost(QStringLiteral("/service/vodo/vodo_cs_contents.php"),
                                           QStringLiteral("content=update_file_list"));
    if (list.isEmpty()) {
        view_.SetText(update_ids::kOutcomeText, QStringLiteral("업데이트 파일이 없습니다."));
        updating_ = false;
        return Outcome::NothingToUpdate;
    }

    const QStringList entries = StagedDownloads::SplitList(list);
    const auto n = int(entries.size());
    view_.SetText(update_ids::kOverallCountText, QStringLiteral("전체 : 0 / %1 완료").arg(n));

    StagedDownloads staged(downloader_, publisher_, installFolder_);
    CProgressCallback callback(view_);
    for (int k = 1; k <= n; ++k) {
        const QString& entry = entries[k - 1];
        if (entry.isEmpty()) continue;
        const QString name = StagedDownloads::FileName(entry);
        // Only a release's own files, and only over https: anything else ends the run before
        // it is fetched.
        if (const auto refusal = ListEntryRefusal(entry)) {
            // Text that is no address at all (an error page taken as a list) fails as a
            // download would; an address of a file no release carries is named.
            if (!entry.contains(QLatin1String("://"))) {
                Log(*refusal);
                return Fail(staged);
            }
            return Refuse(staged, name, *refusal);
        }
        if (!staged.Fetch(entry, name, [&callback](quint64 received, quint64 total) {
                callback.OnProgress(received, total);
            }))
            return Fail(staged);
        view_.SetText(update_ids::kOverallCountText,
                      QStringLiteral("전체 : %1 / %2 완료").arg(k).arg(n));
        view_.SetPosition(update_ids::kOverallBar, 100 * k / n);
    }

    // Every file is in and passed the release rules; only now is anything replaced.
    if (const auto refusal = staged.CheckFiles()) {
        Log(*refusal);
        return Fail(staged);
    }
    // Without the record of the moves, a run killed between two of them would leave old and
    // new programs side by side for good; so no record, no moves.
    if (!staged.PutInPlace([&journal](const QList<DueMove>& due) { return journal.Write(due); }))
        return Fail(staged);
    journal.Remove();
    view_.SetText(update_ids::kOutcomeText,
                  QStringLiteral("업데이트를 완료 하였습니다.누브존 서비스를 실행 합니다."));
    updating_ = false;
    return Outcome::Updated;
}

UpdateRun::Outcome UpdateRun::Fail(StagedDownloads& staged, const QString& text) {
    view_.SetText(
        update_ids::kOutcomeText,
        text.isEmpty()
            ? QStringLiteral("파일을 다운받는 중 오류로 인하여 업데이트에 실패하였습니다.")
            : text);
    staged.Discard();
    updating_ = false;
    return Outcome::Failed;
}

UpdateRun::Outcome UpdateRun::Refuse(StagedDownloads& staged, const QString& name,
                                     const QString& why) {
    Log(why);
    return Fail(staged, RefusedEntryText(name));
}

void UpdateRun::Log(const QString& line) const {
    if (log_) log_(line);
}

QString RefusedEntryText(const QString& name) {
    return QStringLiteral("업데이트할 수 없는 파일(%1)이 목록에 있어 업데이트를 중지하였습니다.")
        .arg(name);
}

}  // namespace nuv
