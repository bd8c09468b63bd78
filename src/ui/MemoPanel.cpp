/*
 * Shows the memo list in a frameless window and ties its scroll bar to the IP list's. Movement of
 * the IP list comes in through FollowIpList, and scrolling the memos is written back to the IP
 * list. The syncing_ flag keeps the first path from setting off the second.
 */
#include "ui/MemoPanel.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/ListCtrlEx.h"

namespace nuv {

MemoPanel::MemoPanel(QWidget* owner, QTableView* ipList, ListCtrlModel& memos)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), ipList_(ipList) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    list_ = new ListCtrlEx(memos, this);
    editor_ = list_->AddLineEditor(new QLineEdit(this));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    resize(300, 300);

    if (ipList) {
        // Rows as high as the IP list's, so each memo stands beside its address and one
        // scroll position means the same rows in both lists.
        list_->verticalHeader()->setDefaultSectionSize(
            ipList->verticalHeader()->defaultSectionSize());
        list_->setVerticalScrollMode(ipList->verticalScrollMode());
        connect(ipList->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { FollowIpList(); });
        // A scroll bar clamps its value to its range, so the position is taken again whenever that
        // range changes.
        connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
                [this] { FollowIpList(); });
        connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            if (!syncing_ && ipList_) ipList_->verticalScrollBar()->setValue(value);
        });
    }
    hide();
}

void MemoPanel::FollowIpList() {
    if (!ipList_) return;
    syncing_ = true;
    // With the IP list at 40 and a memo maximum of 30, this lands on 30; without the flag, that 30
    // would pull the IP list back.
    list_->verticalScrollBar()->setValue(ipList_->verticalScrollBar()->value());
    syncing_ = false;
}

void MemoPanel::ShowPanel(bool visible) {
    setVisible(visible);
    if (visible) {
        raise();
        FollowIpList();
    }
}

void MemoPanel::Place(const QRect& screenRect) {
    setGeometry(screenRect);
}

}  // namespace nuv
