#pragma once

#include <QPointer>
#include <QWidget>

#include "app/ClientView.h"

class QTableView;

namespace nuv {

class ListCtrlEx;
class ListCtrlModel;

// The memo pane on screen: a caption-less tool window of the main window holding the memo list
// (control 1088) and its in-place editor (control 1041). Its rows stand level with the IP
// list's rows, and the two lists scroll together, whichever of them the subscriber scrolls.
class MemoPanel final : public QWidget, public MemoPaneView {
    Q_OBJECT

public:
    // `owner` is the main window; `ipList` the IP list (none: the pane scrolls alone).
    MemoPanel(QWidget* owner, QTableView* ipList, ListCtrlModel& memos);

    void ShowPanel(bool visible) override;
    void Place(const QRect& screenRect) override;
    CellEditor* MemoEditor() override { return editor_; }

    ListCtrlEx* MemoListView() const { return list_; }

private:
    // Brings the memo list to the IP list's scroll position.
    void FollowIpList();

    ListCtrlEx* list_;
    CellEditor* editor_;
    QPointer<QTableView> ipList_;
    bool syncing_ = false;  // set while the pane scrolls its list after the IP list
};

}  // namespace nuv
