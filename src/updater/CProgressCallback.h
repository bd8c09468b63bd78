#pragma once

#include <QtGlobal>

namespace nuv {

class UpdateView;

// Shows a download's progress: the byte texts in 1001 and the file bar 1004. It never stops
// a download.
class CProgressCallback {
public:
    explicit CProgressCallback(UpdateView& view) : view_(view) {}
    // Bytes so far and the total, 0 when the server did not say.
    void OnProgress(quint64 progress, quint64 progressMax);

private:
    UpdateView& view_;
};

}  // namespace nuv
