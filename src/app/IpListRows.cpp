/*
 * Builds the IP list's columns and rows and reads them back for the switching rules.
 * ConfigureColumns must run before rows are added, since it empties the list and lays out the
 * product's columns. AddFixedRow and AddDynamicRow then append one entry each, taking check marks,
 * report marks and past use from the context, because the list itself keeps nothing across a
 * refill. RowViews turns the finished rows into plain values, so the rules need not know the list
 * control.
 */
#include "app/IpListRows.h"

namespace nuv::iplist {
namespace {

struct ColumnSpec {
    // UTF-8 text, decoded when the column is inserted.
    const char* header;
    int width;
    int sortKind;
};

// Widths in pixels for the Korean desktop font (Nanum Gothic 9 pt): each product's columns
// fit the list at the window's width of 363 even while the vertical scroll bar takes 14 of
// its 345 pixels. The cells' longest usual texts fit whole: "255.255.255.255" beside its
// check box, "@123", "16시간", a PC name like "OFFICE-PC" and "2026-12-15 07:12:33".
constexpr ColumnSpec kFixedColumns[] = {
    {"IP", 125, sortkind::kIpAddress},   {"!", 17, sortkind::kText},
    {"ID", 40, sortkind::kNumberOrText}, {"상태", 36, sortkind::kText},
    {"일수", 45, sortkind::kText},       {"PC", 66, sortkind::kText},
};
// The widths add up to 135 + 17 + 36 + 140 = 328, within the 331 pixels left beside the scroll
// bar. The order must agree with the column constants that AddDynamicRow writes to.
constexpr ColumnSpec kDynamicColumns[] = {
    {"IP", 135, sortkind::kIpAddress},
    {"!", 17, sortkind::kText},
    {"상태", 36, sortkind::kText},
    {"사용시간", 140, sortkind::kText},
};

// The array's size is deduced, so a column added to a table is inserted without a count to keep in
// step.
template <std::size_t N>
void InsertColumns(ListCtrlModel& list, const ColumnSpec (&specs)[N]) {
    for (int c = 0; c < static_cast<int>(N); ++c) {
        list.InsertColumn(c, QString::fromUtf8(specs[c].header), specs[c].width);
        ColumnInfo* info = list.EnsureColumnInfo(c);
        info->edit.readOnly = true;
        // The direction a column was last sorted in survives a new layout.
        info->sortFlags |= sortflag::kToggles;
        info->sortKind = specs[c].sortKind;
    }
}

// An address not reported gives an empty text, which also clears an earlier mark when written to a
// cell.
QString ReportedMark(const AddressList& reported, const QString& address) {
    return reported.contains(address) ? QStringLiteral("!") : QString();
}

}  // namespace

void ConfigureColumns(ListCtrlModel& list, int serviceType) {
    // Emptied from the inside out: item data while its rows still exist, then the rows, then the
    // columns.
    list.FreeAllItemData();
    list.DeleteAllRows();
    list.DeleteAllColumns();
    list.SetExtendedStyle(liststyle::kGridLines | liststyle::kCheckBoxes |
                          liststyle::kFullRowSelect | liststyle::kLabelTip |
                          liststyle::kDoubleBuffer);
    list.SetHideHorizontalScrollBar(true);
    // Any other product matches neither test and is left without columns.
    if (serviceType == kFixedProduct) InsertColumns(list, kFixedColumns);
    if (serviceType == kDynamicProduct) InsertColumns(list, kDynamicColumns);
    list.SetHeaderTip(QStringLiteral("IP불량신고한 아이피"));
}

int AddFixedRow(ListCtrlModel& list, const FixedIpEntry& entry, const FixedRowContext& context) {
    // Inserting at the current count appends the row; the returned index is used for all its
    // cells.
    const int row = list.InsertRow(list.GetItemCount(), entry.address);
    if (context.markReported)
        list.SetItemText(row, kReportedColumn, ReportedMark(context.reported, entry.address));
    list.SetItemText(row, kIdColumn, IdText(context.serviceType, entry.slot, context.userId));
    const QString state = StateText(entry.state);
    list.SetItemText(row, kFixedStateColumn, state);
    list.SetItemText(row, kDaysColumn, DaysLeftText(entry.daysLeft, context.nowLocal));
    // For the KT product the PC name is not written even if the entry carries one.
    if (context.serviceType == kFixedProduct) list.SetItemText(row, kPcColumn, entry.pcName);
    if (state == kUnusable) list.SetRowColor(row, kLightRed);
    // Checks are carried over by address, not by row number, so they survive a list that comes
    // back in another order.
    if (context.checked.contains(entry.address)) list.SetCheck(row, true);
    return row;
}

int AddDynamicRow(ListCtrlModel& list, const DynamicIpEntry& entry,
                  const DynamicRowContext& context) {
    const int row = list.InsertRow(list.GetItemCount(), entry.address);
    list.SetItemText(row, kReportedColumn, ReportedMark(context.reported, entry.address));
    const bool current = entry.address == context.currentIp;
    list.SetItemText(row, kDynamicStateColumn, current ? kInUse : kFree);
    if (current) list.SetRowColor(row, kLightGreen);
    if (context.checked.contains(entry.address)) list.SetCheck(row, true);
    // The history maps an address to the time of its last use in seconds since 1970, shown here in
    // local time.
    const auto used = context.history.constFind(entry.address);
    if (used != context.history.cend()) {
        list.SetItemText(row, kDynamicUsedColumn,
                         LocalTimeText(QDateTime::fromSecsSinceEpoch(*used)));
        // Red marks an address used before; the current one is usually in the history too and must
        // stay green.
        if (!current) list.SetRowColor(row, kLightRed);
    }
    return row;
}

// The caller names the state column because it lies at a different place in each product's layout.
QList<RowView> RowViews(const ListCtrlModel& list, int stateColumn) {
    QList<RowView> rows;
    rows.reserve(list.GetItemCount());
    for (int r = 0; r < list.GetItemCount(); ++r)
        rows.append({list.GetItemText(r, kAddressColumn), list.GetItemText(r, stateColumn),
                     list.GetCheck(r)});
    return rows;
}

}  // namespace nuv::iplist
