/*
 * Keeps the rows of the address list in step with the records behind them: the address in use, the
 * checked and reported addresses, the dynamic records and their history. A server list clears the
 * rows and builds them anew, with the kept sets passed in through a row context, so marks survive
 * a refill. Later notices and switches change single rows, found by address because sorting and
 * shuffling move them. Fixed and dynamic products use different columns, so the methods that serve
 * both ask for the product first. Check marks and dynamic use are also written to files in the
 * install folder.
 */
#include "app/IpListState.h"

#include <QRandomGenerator>

#include "app/IpListRows.h"
#include "platform/Clock.h"
#include "platform/Ipv4Text.h"
#include "storage/CheckedIpFile.h"

namespace nuv {

using namespace iplist;

// Also -1 when an address is in use but has no row, so callers test for a negative row and not for
// an empty address.
int IpListState::CurrentRow() const {
    return currentIp_.isEmpty() ? -1 : IpList.FindRow(currentIp_);
}

// Item data goes first, while the rows that hold it still exist.
void IpListState::Clear() {
    IpList.FreeAllItemData();
    IpList.DeleteAllRows();
}

void IpListState::Configure(int serviceType, std::function<void()> onDoubleClick,
                            std::function<void(int, bool)> onCheckBox) {
    ConfigureColumns(IpList, serviceType);
    IpList.SetDoubleClickHandler(
        [onDoubleClick = std::move(onDoubleClick)](int, int) { onDoubleClick(); });
    IpList.SetCheckBoxHandler(std::move(onCheckBox));
}

// For a dynamic list the last used address wins if it has a row, whatever its state; otherwise row
// 0 is taken, which is random after the shuffle unless a sort column is active. A fixed list
// leaves the choice to FirstFixedAddress, which also looks at states and check marks.
QString IpListState::FillFromList(const IpListEntries& entries, int serviceType,
                                  const QString& userId, const QString& lastUsedIP) {
    Clear();
    if (IsDynamic(serviceType)) {
        dynamicIpList_ = entries.dynamic;
        ShuffleDynamicList();
        FillDynamicList(true);
        if (!lastUsedIP.isEmpty() && IpList.FindRow(lastUsedIP) >= 0) return lastUsedIP;
        if (IpList.GetItemCount() > 0) return IpList.GetItemText(0, kAddressColumn);
        return {};
    }
    // The clock is read once, so every row of this fill counts its days left from the same moment.
    const FixedRowContext context{serviceType, userId,       s_.clock->NowLocal(),
                                  checkedIPs_, reportedIPs_, false};
    for (const FixedIpEntry& entry : entries.fixed) AddFixedRow(IpList, entry, context);
    return FirstFixedAddress(RowViews(IpList, kFixedStateColumn), lastUsedIP);
}

// An empty result means either that the address in use still has its row or that nothing can take
// its place; a caller that must tell these apart can ask CurrentRow.
QString IpListState::ApplyUpdate(const IpListEntries& entries, int serviceType,
                                 const QString& userId, const QString& computerName) {
    Clear();
    QString target;
    if (IsDynamic(serviceType)) {
        dynamicIpList_ = entries.dynamic;
        ShuffleDynamicList();
        FillDynamicList(true);
        // Looked up only after the refill, since the shuffle and the sort give the address a new
        // row.
        const int currentRow = CurrentRow();
        if (currentRow >= 0) {
            IpList.SetItemText(currentRow, kDynamicStateColumn, kInUse);
            IpList.SetRowColor(currentRow, kLightGreen);
        } else if (IpList.GetItemCount() > 0) {
            target = IpList.GetItemText(0, kAddressColumn);
        }
        return target;
    }
    const FixedRowContext context{serviceType, userId,       s_.clock->NowLocal(),
                                  checkedIPs_, reportedIPs_, true};
    for (const FixedIpEntry& entry : entries.fixed) AddFixedRow(IpList, entry, context);
    const int currentRow = CurrentRow();
    if (currentRow >= 0) {
        IpList.SetItemText(currentRow, kFixedStateColumn, kInUse);
        // Just the fixed product shows this PC's name here; other fixed-layout rows keep what
        // AddFixedRow gave them.
        if (serviceType == kFixedProduct) IpList.SetItemText(currentRow, kPcColumn, computerName);
        IpList.SetRowColor(currentRow, kLightGreen);
        return target;
    }
    const QList<RowView> rows = RowViews(IpList, kFixedStateColumn);
    // The address in use is gone: the first checked usable one takes its place, or else the
    // first usable one, which then joins the checked set.
    target = FirstFixedAddress(rows, QString());
    const int row = target.isEmpty() ? -1 : IpList.FindRow(target);
    // NextCandidate looks at checked rows only, so an unchecked replacement would drop out of the
    // rotation. With A and B both free and unchecked, A is the target and gets its check here, in
    // the list, the kept set and the file.
    if (row >= 0 && !IpList.GetCheck(row)) {
        IpList.SetCheck(row, true);
        if (!checkedIPs_.contains(target)) checkedIPs_.append(target);
        SaveCheckedIPs();
    }
    return target;
}

void IpListState::ReplaceDynamicList(const QList<DynamicIpEntry>& entries) {
    dynamicIpList_ = entries;
    ShuffleDynamicList();
    FillDynamicList(true);
}

void IpListState::ShuffleDynamicList() {
    ShuffleDynamicEntries(dynamicIpList_, *QRandomGenerator::global());
}

// Rows are rebuilt from dynamicIpList_ in its present order; sorting then moves the rows and
// leaves the records as shuffled. Without a sort column, `resort` has no effect.
void IpListState::FillDynamicList(bool resort) {
    Clear();
    const DynamicRowContext context{currentIp_, checkedIPs_, reportedIPs_, dynamicIpHistory_};
    for (const DynamicIpEntry& entry : dynamicIpList_) AddDynamicRow(IpList, entry, context);
    if (resort && IpList.GetSortColumn() >= 0) IpList.SortByColumn(IpList.GetSortColumn(), false);
}

void IpListState::ShuffleAndRefill() {
    ShuffleDynamicList();
    // Cleared before the fill, which is told not to sort, so the rows stay in the shuffled order.
    if (IpList.GetSortColumn() >= 0) IpList.ClearSortArrow();
    FillDynamicList(false);
}

// Must run before MarkChanged: it finds the old row through currentIp_, which MarkChanged
// overwrites. A dynamic row turns light red as used before and keeps its time; a fixed row loses
// its PC name and turns white.
void IpListState::MarkPreviousFree(int serviceType) {
    const int previous = CurrentRow();
    if (previous < 0) return;
    const bool dynamic = IsDynamic(serviceType);
    IpList.SetItemText(previous, StateColumn(serviceType), kFree);
    if (!dynamic) IpList.SetItemText(previous, kPcColumn, QString());
    IpList.SetRowColor(previous, dynamic ? kLightRed : kWhite);
}

int IpListState::MarkChanged(const QString& address, int serviceType, const QString& computerName) {
    const int row = IpList.FindRow(address);
    if (row < 0) return row;
    currentIp_ = address;
    // The column depends on the product: column 3 is the state of a fixed row but the time of use
    // in a dynamic one.
    IpList.SetItemText(row, StateColumn(serviceType), kInUse);
    if (IsDynamic(serviceType))
        IpList.SetItemText(row, kDynamicUsedColumn, LocalTimeText(s_.clock->NowLocal()));
    else
        IpList.SetItemText(row, kPcColumn, computerName);
    IpList.SetRowColor(row, kLightGreen);
    return row;
}

// Clearing first leaves this row as the sole selection. The row is not checked here, so pass one
// that exists, not the -1 of a failed search.
void IpListState::SelectRow(int row) {
    IpList.ClearSelection();
    IpList.SetSelected(row, true);
    IpList.SetFocusedRow(row);
    IpList.EnsureVisible(row);
}

// The qualified call reaches the free function; the bare name would mean this member.
void IpListState::RecordDynamicUse(const QString& address) {
    ::nuv::RecordDynamicUse(InstallFile(QStringLiteral("DynamicIPUse")), Ipv4FromText(address),
                            s_.clock->NowUtcSeconds(), dynamicIpHistory_);
}

// The unusable state also takes the row out of the candidates for the next switch.
void IpListState::MarkTaken(const AddressNotice& notice) {
    const int row = IpList.FindRow(notice.address);
    if (row < 0) return;
    IpList.SetItemText(row, kFixedStateColumn, kUnusable);
    IpList.SetItemText(row, kPcColumn, notice.pcName);
    IpList.SetRowColor(row, kLightRed);
}

void IpListState::MarkFreed(const QString& address) {
    const int row = IpList.FindRow(address);
    if (row < 0) return;
    IpList.SetItemText(row, kFixedStateColumn, kFree);
    IpList.SetItemText(row, kPcColumn, QString());
    IpList.SetRowColor(row, kWhite);
}

// Names gather in one cell: attaching the same PC twice leaves its name there once. Addresses
// without a row are passed over and the rest still handled.
void IpListState::AttachPc(const PcNotice& notice) {
    for (const QString& address : notice.addresses) {
        const int row = IpList.FindRow(address);
        if (row < 0) continue;
        IpList.SetItemText(row, kPcColumn,
                           AttachPcName(IpList.GetItemText(row, kPcColumn), notice.pcName));
        IpList.SetRowColor(row, kYellow);
    }
}

void IpListState::DetachPc(const PcNotice& notice) {
    for (const QString& address : notice.addresses) {
        const int row = IpList.FindRow(address);
        if (row < 0) continue;
        IpList.SetItemText(row, kPcColumn,
                           DetachPcName(IpList.GetItemText(row, kPcColumn), notice.pcName));
        IpList.SetRowColor(row, kWhite);
    }
}

// The whole list is kept, unlisted addresses included, so a later fill can pass them to its rows.
void IpListState::SetReported(const QStringList& addresses) {
    reportedIPs_ = addresses;
    for (const QString& address : reportedIPs_) {
        const int row = IpList.FindRow(address);
        if (row >= 0) IpList.SetItemText(row, kReportedColumn, QStringLiteral("!"));
    }
}

// True also for an address without a row: it is remembered, and only the mark is left out.
bool IpListState::MarkReported(const QString& address) {
    if (reportedIPs_.contains(address)) return false;
    reportedIPs_.append(address);
    const int row = IpList.FindRow(address);
    if (row >= 0) IpList.SetItemText(row, kReportedColumn, QStringLiteral("!"));
    return true;
}

// Keeps each address at most once, so repeated checking does not make the list grow.
void IpListState::KeepCheckedState(const QString& address, bool checked) {
    if (checked && !checkedIPs_.contains(address))
        checkedIPs_.append(address);
    else if (!checked)
        checkedIPs_.removeAll(address);
}

void IpListState::OnCheckBox(int row, bool checked) {
    KeepCheckedState(IpList.GetItemText(row, kAddressColumn), checked);
    SaveCheckedIPs();
}

// Only listed addresses change: with A and B kept as checked and rows for A and C, unchecking all
// removes A and leaves B. The file is written once, after the loop.
void IpListState::CheckAll(bool checked) {
    for (int row = 0; row < IpList.GetItemCount(); ++row) {
        IpList.SetCheck(row, checked);
        KeepCheckedState(IpList.GetItemText(row, kAddressColumn), checked);
    }
    SaveCheckedIPs();
}

void IpListState::SaveCheckedIPs() const {
    ::nuv::SaveCheckedIPs(InstallFile(QStringLiteral("CheckedIP")), checkedIPs_);
}

void IpListState::LoadCheckedIPs() {
    // The loader works on a copy of the present list, and the result is taken over in one step.
    QStringList checked = checkedIPs_;
    ::nuv::LoadCheckedIPs(InstallFile(QStringLiteral("CheckedIP")), checked);
    UseCheckedIPs(checked);
}

void IpListState::MergeLegacyChecked(const QString& commaSeparated) {
    for (const QString& address : commaSeparated.split(u','))
        if (!checkedIPs_.contains(address)) checkedIPs_.append(address);
    SaveCheckedIPs();
}

void IpListState::LoadDynamicHistory() {
    dynamicIpHistory_ = ::nuv::LoadDynamicHistory(InstallFile(QStringLiteral("DynamicIPUse")));
}

void IpListState::ResetDynamicHistory() {
    ResetDynamicHistoryFile(InstallFile(QStringLiteral("DynamicIPUse")), Ipv4FromText(currentIp_),
                            s_.clock->NowUtcSeconds(), dynamicIpHistory_);
    MarkRowsAfterHistoryReset();
}

// For the dynamic layout only, since columns 2 and 3 mean something else in fixed rows. Rows in
// any state but free get the same current time; free ones lose their time and their colour.
void IpListState::MarkRowsAfterHistoryReset() {
    const QString now = LocalTimeText(s_.clock->NowLocal());
    for (int row = 0; row < IpList.GetItemCount(); ++row) {
        if (IpList.GetItemText(row, kDynamicStateColumn) != kFree) {
            IpList.SetItemText(row, kDynamicUsedColumn, now);
        } else {
            IpList.SetItemText(row, kDynamicUsedColumn, QString());
            IpList.SetRowColor(row, kWhite);
        }
    }
}

}  // namespace nuv
