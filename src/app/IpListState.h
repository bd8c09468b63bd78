#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/AddressList.h"
#include "app/ClientServices.h"
#include "listctrl/ListCtrlModel.h"
#include "session/SessionCodec.h"
#include "storage/DynamicHistoryFile.h"

namespace nuv {

// The IP list (list 1019) and what decides its rows: the address in use, the checked and
// reported addresses, the dynamic product's records and their history. Only this object writes
// CurrentIP, CheckedIPs, ReportedIPs, DynamicIpList, DynamicIpHistory and ExpiryTime, and of
// the main window's code only it changes the rows. The list model itself is shared with its
// widget, which changes checks, selection and sorting for the subscriber. Nothing here waits,
// asks or sends: operations that lead to a switch return the address to ask for.
class IpListState {
public:
    explicit IpListState(const ClientServices& services) : s_(services) {}
    IpListState(const IpListState&) = delete;
    IpListState& operator=(const IpListState&) = delete;

    ListCtrlModel IpList;  // list 1019, bound to its widget
    const QString& CurrentIP{currentIp_};
    const AddressList& CheckedIPs{checkedIPs_};
    const AddressList& ReportedIPs{reportedIPs_};
    const QList<DynamicIpEntry>& DynamicIpList{dynamicIpList_};  // in list order
    const DynamicHistory& DynamicIpHistory{dynamicIpHistory_};
    const qint64& ExpiryTime{expiryTime_};

    int RowCount() const { return IpList.GetItemCount(); }
    // The row of CurrentIP; -1 without one.
    int CurrentRow() const;
    // Removes every row and its item data.
    void Clear();

    // Columns for the product, and where the list's double-clicks and check boxes go.
    void Configure(int serviceType, std::function<void()> onDoubleClick,
                   std::function<void(int row, bool checked)> onCheckBox);
    void SetHideVerticalScrollBar(bool hide) { IpList.SetHideVerticalScrollBar(hide); }

    // The address in use is gone (tunnel lost, logout, a new connect).
    void ForgetCurrentIp() { currentIp_.clear(); }
    void SetCurrentIp(const QString& address) { currentIp_ = address; }
    void SetExpiry(qint64 expiryTime) { expiryTime_ = expiryTime; }

    // The server's whole list: the rows are filled again; returns the first address to use
    // (the last one used when it is listed), empty when none is usable.
    QString FillFromList(const IpListEntries& entries, int serviceType, const QString& userId,
                         const QString& lastUsedIP);
    // The list again while one is in use: the row in use is marked again; returns the address
    // to switch to when the one in use is gone.
    QString ApplyUpdate(const IpListEntries& entries, int serviceType, const QString& userId,
                        const QString& computerName);
    void ReplaceDynamicList(const QList<DynamicIpEntry>& entries);
    void ShuffleDynamicList();
    void FillDynamicList(bool resort);
    // "무작위": a new order, and no column arrow may claim the list is sorted.
    void ShuffleAndRefill();

    // A switch succeeded: the previous row is free again, the new one (when listed) in use.
    void MarkPreviousFree(int serviceType);
    // Returns the address's row, -1 when it is not listed (CurrentIP then stays).
    int MarkChanged(const QString& address, int serviceType, const QString& computerName);
    void SelectRow(int row);
    void RecordDynamicUse(const QString& address);

    // Notices about single addresses, always in the fixed layout's columns.
    void MarkTaken(const AddressNotice& notice);
    void MarkFreed(const QString& address);
    void AttachPc(const PcNotice& notice);
    void DetachPc(const PcNotice& notice);
    // The server's reported addresses, marked "!" where listed.
    void SetReported(const QStringList& addresses);
    // One report that went out; false when the address was reported already.
    bool MarkReported(const QString& address);

    // Adds the address to CheckedIPs or takes it out; SaveCheckedIPs writes the file.
    void KeepCheckedState(const QString& address, bool checked);
    void OnCheckBox(int row, bool checked);
    void CheckAll(bool checked);
    void SaveCheckedIPs() const;
    void UseCheckedIPs(const QStringList& addresses) { checkedIPs_ = addresses; }
    void LoadCheckedIPs();
    // Addresses of the older settings key join the checked ones and the file.
    void MergeLegacyChecked(const QString& commaSeparated);

    void UseDynamicHistory(DynamicHistory history) { dynamicIpHistory_ = std::move(history); }
    void LoadDynamicHistory();
    // The history file starts again from the address in use; rows in use keep a time, the
    // others lose theirs.
    void ResetDynamicHistory();
    void MarkRowsAfterHistoryReset();

private:
    QString InstallFile(const QString& name) const { return s_.installFolder + u'/' + name; }

    const ClientServices& s_;
    QString currentIp_;
    AddressList checkedIPs_;
    AddressList reportedIPs_;
    QList<DynamicIpEntry> dynamicIpList_;
    DynamicHistory dynamicIpHistory_;
    qint64 expiryTime_ = 0;
};

}  // namespace nuv
