#include "app/MemoDialog.h"

#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/IpListRules.h"
#include "listctrl/SortComparators.h"
#include "platform/Prompt.h"

namespace nuv {
namespace {

constexpr int kPaneWidth = 300;
constexpr int kPaneInsetFromRight = 170;
constexpr int kMemoColumnWidth = 278;
// Room for the memos of every slot an account can have, so a refill does not grow the table.
constexpr int kMemoMapBuckets = 2000;

}  // namespace

QRect MemoPaneRect(const QRect& windowFrame, const QRect& ipList) {
    return {windowFrame.x() + windowFrame.width() - kPaneInsetFromRight, ipList.y(), kPaneWidth,
            ipList.height()};
}

int MemoSlotNumber(const QString& idText) {
    return CTextToInt(QString(idText).remove(u'@'));
}

MemoDialog::MemoDialog(CTarvoClientDlg& main, const ViewFactory& createView) : main_(main) {
    MemoMap.reserve(kMemoMapBuckets);
    MemoList.AddObserver(this);
    if (createView) view_ = createView(MemoList);
}

MemoDialog::~MemoDialog() {
    view_.reset();
    MemoList.RemoveObserver(this);
}

void MemoDialog::FillMemos(const QList<MemoEntry>& memos) {
    MemoList.SetHideHorizontalScrollBar(true);
    MemoList.DeleteAllColumns();
    MemoList.FreeAllItemData();
    MemoList.DeleteAllRows();
    MemoList.SetExtendedStyle(liststyle::kGridLines | liststyle::kFullRowSelect |
                              liststyle::kLabelTip | liststyle::kDoubleBuffer);
    MemoList.InsertColumn(0, QStringLiteral("메모 - 더블클릭 : 수정"), kMemoColumnWidth);
    // Every memo cell is edited in place with the pane's editor.
    MemoList.DefaultEditSetting() = EditSetting{view_ ? view_->MemoEditor() : nullptr, false};

    MemoMap.clear();
    for (const MemoEntry& entry : memos)
        MemoMap.insert(QStringLiteral("@%1").arg(entry.slot), entry.memo);

    const bool slotsInIdColumn = main_.ServiceType == iplist::kFixedProduct;
    const ListCtrlModel& ipList = main_.ips.IpList;
    for (int row = 0; row < ipList.GetItemCount(); ++row) {
        const QString memo =
            slotsInIdColumn ? MemoMap.value(ipList.GetItemText(row, iplist::kIdColumn)) : QString();
        MemoList.InsertRow(row, memo);
    }
}

void MemoDialog::ShowPanel(bool visible) {
    if (view_) view_->ShowPanel(visible);
}

void MemoDialog::Place(const QRect& screenRect) {
    if (view_) view_->Place(screenRect);
}

void MemoDialog::EditEnded(int row, int column, int accept) {
    // An edit left with Escape keeps the old memo on screen, so it is not sent either.
    if (accept == 0) return;
    // A memo row without its address (the IP list changed meanwhile) belongs to no slot.
    const ListCtrlModel& ipList = main_.ips.IpList;
    if (row >= ipList.GetItemCount()) return;
    const QString idText = ipList.GetItemText(row, iplist::kIdColumn);
    const QString memo = MemoList.GetItemText(row, column);
    // The edit ends inside the list's and the window system's own handling of the focus; the
    // check, its message box and the send follow once that is over, as long as the pane exists.
    QMetaObject::invokeMethod(
        this, [this, idText, memo] { SaveMemoText(idText, memo); }, Qt::QueuedConnection);
}

void MemoDialog::SaveMemoText(const QString& idText, const QString& memo) {
    // The length the server sees: code page 949 bytes with their escapes.
    const QByteArray escaped = EscapeForServer(memo);
    if (escaped.size() > kMaxMemoBytes) {
        main_.services().prompt->Notify(QStringLiteral("메모는 길이 255 이하만 됩니다."));
        return;
    }
    main_.SaveMemo(MemoSlotNumber(idText), escaped);
}

}  // namespace nuv
