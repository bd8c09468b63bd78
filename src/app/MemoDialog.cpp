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
    main_.ips.IpList.AddObserver(&ipListWatch_);
    if (createView) view_ = createView(MemoList);
}

MemoDialog::~MemoDialog() {
    view_.reset();
    main_.ips.IpList.RemoveObserver(&ipListWatch_);
    MemoList.RemoveObserver(this);
}

void MemoDialog::FillMemos(const QList<MemoEntry>& memos) {
    // An edit still open ends before its row goes, so its text reaches its own slot.
    MemoList.EndEdit(1);
    MemoList.SetHideHorizontalScrollBar(true);
    MemoList.DeleteAllColumns();
    MemoList.SetExtendedStyle(liststyle::kGridLines | liststyle::kFullRowSelect |
                              liststyle::kLabelTip | liststyle::kDoubleBuffer);
    MemoList.InsertColumn(0, QStringLiteral("메모 - 더블클릭 : 수정"), kMemoColumnWidth);
    // Every memo cell is edited in place with the pane's editor.
    MemoList.DefaultEditSetting() = EditSetting{view_ ? view_->MemoEditor() : nullptr, false};

    MemoMap.clear();
    for (const MemoEntry& entry : memos)
        MemoMap.insert(QStringLiteral("@%1").arg(entry.slot), entry.memo);

    QList<MemoRowOwner> owners = IpListRowOwners();
    QStringList texts;
    for (const MemoRowOwner& owner : owners) texts << StoredMemo(owner.idText);
    LayOutRows(std::move(owners), texts);
}

QList<MemoDialog::MemoRowOwner> MemoDialog::IpListRowOwners() const {
    const ListCtrlModel& ipList = main_.ips.IpList;
    QList<MemoRowOwner> owners;
    owners.reserve(ipList.GetItemCount());
    for (int row = 0; row < ipList.GetItemCount(); ++row)
        owners.append({ipList.GetItemText(row, iplist::kAddressColumn),
                       ipList.GetItemText(row, iplist::kIdColumn)});
    return owners;
}

QString MemoDialog::StoredMemo(const QString& idText) const {
    return main_.ServiceType == iplist::kFixedProduct ? MemoMap.value(idText) : QString();
}

void MemoDialog::LayOutRows(QList<MemoRowOwner> owners, const QStringList& memos) {
    MemoList.FreeAllItemData();
    MemoList.DeleteAllRows();
    rowOwners_ = std::move(owners);
    for (int row = 0; row < rowOwners_.size(); ++row) MemoList.InsertRow(row, memos.value(row));
}

void MemoDialog::ScheduleFollow() {
    // A hidden pane is filled afresh when it opens.
    if (!shown_ || followScheduled_) return;
    followScheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { FollowIpList(); }, Qt::QueuedConnection);
}

void MemoDialog::FollowIpList() {
    followScheduled_ = false;
    if (!shown_) return;
    QList<MemoRowOwner> owners = IpListRowOwners();
    if (owners == rowOwners_) return;
    // An edit still open ends as a click elsewhere would end it: its text goes to the address
    // it was typed beside, before that row moves.
    MemoList.EndEdit(1);
    QHash<QString, int> rowOfAddress;
    for (int row = 0; row < rowOwners_.size(); ++row)
        rowOfAddress.insert(rowOwners_[row].address, row);
    QStringList texts;
    for (const MemoRowOwner& owner : owners) {
        const auto shownAt = rowOfAddress.constFind(owner.address);
        const bool sameSlot =
            shownAt != rowOfAddress.cend() && rowOwners_[*shownAt].idText == owner.idText;
        texts << (sameSlot ? MemoList.GetItemText(*shownAt, 0) : StoredMemo(owner.idText));
    }
    LayOutRows(std::move(owners), texts);
}

void MemoDialog::ShowPanel(bool visible) {
    shown_ = visible;
    if (view_) view_->ShowPanel(visible);
}

void MemoDialog::Place(const QRect& screenRect) {
    if (view_) view_->Place(screenRect);
}

void MemoDialog::EditEnded(int row, int column, int accept) {
    // An edit left with Escape keeps the old memo on screen, so it is not sent either.
    if (accept == 0) return;
    if (row < 0 || row >= rowOwners_.size()) return;
    // The slot is the one of the address the memo was typed beside, even when the IP list has
    // moved since; an address that has left the list has no slot any more.
    const MemoRowOwner owner = rowOwners_[row];
    if (main_.ips.IpList.FindRow(owner.address) < 0) return;
    const QString memo = MemoList.GetItemText(row, column);
    // The edit ends inside the list's and the window system's own handling of the focus; the
    // check, its message box and the send follow once that is over, as long as the pane exists.
    QMetaObject::invokeMethod(
        this, [this, idText = owner.idText, memo] { SaveMemoText(idText, memo); },
        Qt::QueuedConnection);
}

void MemoDialog::SaveMemoText(const QString& idText, const QString& memo) {
    // The length the server sees: code page 949 bytes with their escapes.
    const QByteArray escaped = EscapeForServer(memo);
    if (escaped.size() > kMaxMemoBytes) {
        main_.services().prompt->Notify(QStringLiteral("메모는 길이 255 이하만 됩니다."));
        return;
    }
    const int slot = MemoSlotNumber(idText);
    // The server keeps this text now: an address that comes back to the list shows it.
    MemoMap.insert(QStringLiteral("@%1").arg(slot), memo);
    main_.SaveMemo(slot, escaped);
}

}  // namespace nuv
