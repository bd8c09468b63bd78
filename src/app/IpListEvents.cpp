// The session server's messages about the IP list: the lists themselves, the result of a
// switch and the notices that change single rows while the list is shown.
#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "app/IpListRows.h"
#include "platform/Clock.h"
#include "platform/Ipv4Text.h"
#include "platform/Prompt.h"
#include "platform/Timers.h"
#include "session/ClientSock.h"
#include "storage/DynamicHistoryFile.h"

namespace nuv {

using namespace iplist;

namespace {

const QString kNoUsableIp = QStringLiteral("사용할 수 있는 IP가 없습니다.");

}  // namespace

void CTarvoClientDlg::OnExpiry(qint64 expiryTime) {
    ExpiryTime = expiryTime;
    s_.view->SetText(
        ids::kExpiryText,
        QStringLiteral("만료일: ") +
            QDateTime::fromSecsSinceEpoch(expiryTime).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

void CTarvoClientDlg::FillDynamicList(bool resort) {
    ClearIpList();
    const DynamicRowContext context{CurrentIP, CheckedIPs, ReportedIPs, DynamicIpHistory};
    for (const DynamicIpEntry& entry : DynamicIpList) AddDynamicRow(IpList, entry, context);
    if (resort && IpList.GetSortColumn() >= 0) IpList.SortByColumn(IpList.GetSortColumn(), false);
}

void CTarvoClientDlg::OnIpListMessage(const IpListEntries& entries) {
    ClearIpList();
    QString first;
    if (IsDynamic(ServiceType)) {
        DynamicIpList = entries.dynamic;
        ShuffleDynamicList();
        FillDynamicList(true);
        if (!LastUsedIP.isEmpty() && IpList.FindRow(LastUsedIP) >= 0)
            first = LastUsedIP;
        else if (IpList.GetItemCount() > 0)
            first = IpList.GetItemText(0, kAddressColumn);
    } else {
        const FixedRowContext context{ServiceType, UserId,      s_.clock->NowLocal(),
                                      CheckedIPs,  ReportedIPs, false};
        for (const FixedIpEntry& entry : entries.fixed) AddFixedRow(IpList, entry, context);
        first = FirstFixedAddress(RowViews(IpList, kFixedStateColumn), LastUsedIP);
    }
    WriteLog(QStringLiteral("아이피 사용정보 불러옴"));
    if (first.isEmpty()) {
        LogoutWithMessage(kNoUsableIp);
        return;
    }
    // The switching controls stay disabled until this first switch has its answer.
    RequestIpChange(first);
    RequestReportedList();
}

void CTarvoClientDlg::OnIpListUpdate(const IpListEntries& entries) {
    ClearIpList();
    QString target;
    if (IsDynamic(ServiceType)) {
        DynamicIpList = entries.dynamic;
        ShuffleDynamicList();
        FillDynamicList(true);
        const int currentRow = CurrentRow();
        if (currentRow >= 0) {
            IpList.SetItemText(currentRow, kDynamicStateColumn, kInUse);
            IpList.SetRowColor(currentRow, kLightGreen);
        } else if (IpList.GetItemCount() > 0) {
            target = IpList.GetItemText(0, kAddressColumn);
        }
    } else {
        const FixedRowContext context{ServiceType, UserId,      s_.clock->NowLocal(),
                                      CheckedIPs,  ReportedIPs, true};
        for (const FixedIpEntry& entry : entries.fixed) AddFixedRow(IpList, entry, context);
        const int currentRow = CurrentRow();
        if (currentRow >= 0) {
            IpList.SetItemText(currentRow, kFixedStateColumn, kInUse);
            if (ServiceType == kFixedProduct)
                IpList.SetItemText(currentRow, kPcColumn, ComputerName);
            IpList.SetRowColor(currentRow, kLightGreen);
        } else {
            const QList<RowView> rows = RowViews(IpList, kFixedStateColumn);
            // The address in use is gone: the first checked usable one takes its place, or
            // else the first usable one, which then joins the checked set.
            target = FirstFixedAddress(rows, QString());
            const int row = target.isEmpty() ? -1 : IpList.FindRow(target);
            if (row >= 0 && !IpList.GetCheck(row)) {
                IpList.SetCheck(row, true);
                if (!CheckedIPs.contains(target)) CheckedIPs.append(target);
                SaveCheckedIPs();
            }
        }
    }
    if (IpList.GetItemCount() == 0) {
        session.StopAutoReconnect();
        LogoutWithMessage(kNoUsableIp);
        return;
    }
    if (!target.isEmpty()) RequestIpChange(target);
}

void CTarvoClientDlg::OnDynamicListReplace(const QList<DynamicIpEntry>& entries) {
    DynamicIpList = entries;
    ShuffleDynamicList();
    FillDynamicList(true);
    if (IpList.GetItemCount() == 0) return;
    if (LastUsedIP.isEmpty() || IpList.FindRow(LastUsedIP) < 0)
        RequestIpChange(IpList.GetItemText(0, kAddressColumn));
}

void CTarvoClientDlg::OnChangeIpDone(const QString& address) {
    const bool dynamic = IsDynamic(ServiceType);
    const int stateColumn = StateColumn(ServiceType);
    const int previous = CurrentRow();
    if (previous >= 0) {
        IpList.SetItemText(previous, stateColumn, kFree);
        if (!dynamic) IpList.SetItemText(previous, kPcColumn, QString());
        IpList.SetRowColor(previous, dynamic ? kLightRed : kWhite);
    }
    s_.view->SetText(ids::kCurrentIpText, address);
    const int row = IpList.FindRow(address);
    if (row >= 0) {
        CurrentIP = address;
        IpList.SetItemText(row, stateColumn, kInUse);
        if (dynamic)
            IpList.SetItemText(row, kDynamicUsedColumn, LocalTimeText(s_.clock->NowLocal()));
        else
            IpList.SetItemText(row, kPcColumn, ComputerName);
        IpList.SetRowColor(row, kLightGreen);
    }
    LastUsedIP = CurrentIP;
    WriteSetting(QStringLiteral("Entry"), QStringLiteral("LastUsedIP"), LastUsedIP);
    if (row >= 0) {
        IpList.ClearSelection();
        IpList.SetSelected(row, true);
        IpList.SetFocusedRow(row);
        IpList.EnsureVisible(row);
    }
    EnableIpControls(true);
    s_.timers->Stop(ids::kSessionWatchdogTimer);
    QString status;
    if (ServiceType == kFixedProduct) {
        status = QStringLiteral("- 고정 IP 연결 성공 -");
    } else if (dynamic) {
        RecordDynamicUse(InstallFile(QStringLiteral("DynamicIPUse")), Ipv4FromText(address),
                         s_.clock->NowUtcSeconds(), DynamicIpHistory);
        status = QStringLiteral("- 유동 IP 연결 성공 -");
    } else {
        status = QStringLiteral("- KT 고정IP 연결 성공 -");
    }
    s_.view->SetText(ids::kStatusText, status);
    WriteLog(CurrentIP + QStringLiteral("로 IP변경 완료"));
    DropSiteConnections();
}

void CTarvoClientDlg::OnChangeIpFailed() {
    EnableIpControls(true);
    s_.prompt->Show(
        ServiceNotice(QStringLiteral("아이피 적용에 실패하였습니다."), PromptIcon::Error));
    s_.timers->Stop(ids::kSessionWatchdogTimer);
    WriteLog(QStringLiteral("IP변경 실패"));
}

// Notices about single addresses always use the fixed layout's columns (state in column 3,
// PC names in column 5), whatever the product.
void CTarvoClientDlg::OnAddressInUse(const AddressNotice& notice) {
    EnableIpControls(true);
    s_.timers->Stop(ids::kSessionWatchdogTimer);
    OnIpTaken(notice);
    s_.prompt->Show(ServiceNotice(notice.address + QStringLiteral("는 다른 PC에서 사용중입니다."),
                                  PromptIcon::Error));
}

void CTarvoClientDlg::OnIpTaken(const AddressNotice& notice) {
    const int row = IpList.FindRow(notice.address);
    if (row < 0) return;
    IpList.SetItemText(row, kFixedStateColumn, kUnusable);
    IpList.SetItemText(row, kPcColumn, notice.pcName);
    IpList.SetRowColor(row, kLightRed);
}

void CTarvoClientDlg::OnIpFreed(const QString& address) {
    const int row = IpList.FindRow(address);
    if (row < 0) return;
    IpList.SetItemText(row, kFixedStateColumn, kFree);
    IpList.SetItemText(row, kPcColumn, QString());
    IpList.SetRowColor(row, kWhite);
}

void CTarvoClientDlg::OnPcAttached(const PcNotice& notice) {
    for (const QString& address : notice.addresses) {
        const int row = IpList.FindRow(address);
        if (row < 0) continue;
        IpList.SetItemText(row, kPcColumn,
                           AttachPcName(IpList.GetItemText(row, kPcColumn), notice.pcName));
        IpList.SetRowColor(row, kYellow);
    }
}

void CTarvoClientDlg::OnPcDetached(const PcNotice& notice) {
    for (const QString& address : notice.addresses) {
        const int row = IpList.FindRow(address);
        if (row < 0) continue;
        IpList.SetItemText(row, kPcColumn,
                           DetachPcName(IpList.GetItemText(row, kPcColumn), notice.pcName));
        IpList.SetRowColor(row, kWhite);
    }
}

void CTarvoClientDlg::OnReportedList(const QStringList& addresses) {
    ReportedIPs = addresses;
    for (const QString& address : ReportedIPs) {
        const int row = IpList.FindRow(address);
        if (row >= 0) IpList.SetItemText(row, kReportedColumn, QStringLiteral("!"));
    }
}

}  // namespace nuv
