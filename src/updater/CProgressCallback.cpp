/*
 * Turns byte counts into a text and a bar position for the view, with a separate form for an
 * unknown total.
 */
#include "updater/CProgressCallback.h"

#include "platform/ByteSize.h"
#include "updater/UpdateControlIds.h"
#include "updater/UpdateView.h"

namespace nuv {

void CProgressCallback::OnProgress(quint64 progress, quint64 progressMax) {
    const QString done = FormatByteSize(progress);
    if (progressMax != 0) {
        view_.SetText(update_ids::kFileBytesText,
                      QStringLiteral("다운로드 : %1 / %2").arg(done, FormatByteSize(progressMax)));
        // Doubles keep the multiplication from overflowing 64 bits; the cast drops the fraction,
        // so 2 of 3 bytes shows 66.
        view_.SetPosition(update_ids::kFileBar,
                          int(double(progress) * 100.0 / double(progressMax)));
    } else {
        view_.SetText(update_ids::kFileBytesText,
                      QStringLiteral("다운로드 : %1 (total size unknown)").arg(done));
        view_.SetPosition(update_ids::kFileBar, 0);
    }
}

}  // namespace nuv
