#pragma once

#include <QList>
#include <QRect>
#include <memory>
#include <optional>
#include <utility>

#include "app/MemoDialog.h"

namespace nuv {

// The memo pane beside the IP list and whether it is shown. Only this object writes
// MemoWindow and MemoShown; asking the server for the memos is the main window's part.
class MemoPane {
public:
    MemoPane() = default;
    MemoPane(const MemoPane&) = delete;
    MemoPane& operator=(const MemoPane&) = delete;

    const std::unique_ptr<MemoDialog>& MemoWindow{memoWindow_};
    const bool& MemoShown{memoShown_};

    void Create(CTarvoClientDlg& main, const MemoDialog::ViewFactory& createView) {
        memoWindow_ = std::make_unique<MemoDialog>(main, createView);
    }
    void Reset() { memoWindow_.reset(); }
    void Place(const QRect& screenRect) {
        if (memoWindow_) memoWindow_->Place(screenRect);
    }
    // Fills the pane with the server's memos and shows it (it must exist).
    void ShowMemos(const QList<MemoEntry>& memos) {
        memoWindow_->FillMemos(memos);
        // The pane's own list takes the IP list's scroll position when it shows.
        memoWindow_->ShowPanel(true);
        memoShown_ = true;
    }
    // The hidden pane drops memos that were waiting for the window, too.
    void Hide() {
        if (memoWindow_) memoWindow_->ShowPanel(false);
        memoShown_ = false;
        heldMemos_.reset();
    }
    // Memos that came while the main window was hidden wait here until it shows again.
    void HoldMemos(const QList<MemoEntry>& memos) { heldMemos_ = memos; }
    std::optional<QList<MemoEntry>> TakeHeldMemos() { return std::exchange(heldMemos_, {}); }

private:
    std::unique_ptr<MemoDialog> memoWindow_;
    bool memoShown_ = false;
    std::optional<QList<MemoEntry>> heldMemos_;
};

}  // namespace nuv
