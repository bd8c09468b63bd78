#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

#include "app/AddressList.h"
#include "app/IpListRules.h"
#include "session/SessionCodec.h"
#include "storage/DynamicHistoryFile.h"
#include "listctrl/ListCtrlModel.h"

// The IP list's rows as the main window lays them out: columns of each product, one row per
// received entry, and the view of the rows that the switching rules read.
namespace nuv::iplist {

// Removes every column and row, sets the look and inserts the product's columns (none for
// the KT product) with their sort kinds; every column is read-only.
void ConfigureColumns(ListCtrlModel& list, int serviceType);

// What a fixed row needs besides its entry.
struct FixedRowContext {
    int serviceType = kFixedProduct;
    QString userId;
    QDateTime nowLocal;
    const AddressList& checked;
    const AddressList& reported;
    bool markReported = false;  // column 1 is written only when the list comes again
};
int AddFixedRow(ListCtrlModel& list, const FixedIpEntry& entry, const FixedRowContext& context);

struct DynamicRowContext {
    QString currentIp;
    const AddressList& checked;
    const AddressList& reported;
    const DynamicHistory& history;
};
int AddDynamicRow(ListCtrlModel& list, const DynamicIpEntry& entry,
                  const DynamicRowContext& context);

// Address, state and check box of every row, top to bottom.
QList<RowView> RowViews(const ListCtrlModel& list, int stateColumn);

}  // namespace nuv::iplist
