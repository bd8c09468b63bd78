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
    ips.SetExpiry(expiryTime);
    s_.view->SetText(
        ids::kExpiryText,
        QStringLiteral("만료일: ") +
            QDateTime::fromSecsSinceEpoch(expiryTime).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

void CTarvoClientDlg::OnIpListMessage(const IpListEntries& entries) {
    const QString first = ips.FillFromList(entries, ServiceType, account.UserId, LastUsedIP);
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
    const QString target = ips.ApplyUpdate(entries, ServiceType, account.UserId, ComputerName);
    if (ips.IpList.GetItemCount() == 0) {
        session.StopAutoReconnect();
        LogoutWithMessage(kNoUsableIp);
        return;
    }
    if (!target.isEmpty()) RequestIpChange(target);
}

void CTarvoClientDlg::OnDynamicListReplace(const QList<DynamicIpEntry>& entries) {
    ips.ReplaceDynamicList(entries);
    if (ips.IpList.GetItemCount() == 0) return;
    if (LastUsedIP.isEmpty() || ips.IpList.FindRow(LastUsedIP) < 0)
        RequestIpChange(ips.IpList.GetItemText(0, kAddressColumn));
}

void CTarvoClientDlg::OnChangeIpDone(const QString& address) {
    const bool dynamic = IsDynamic(ServiceType);
    ips.MarkPreviousFree(ServiceType);
    s_.view->SetText(ids::kCurrentIpText, address);
    const int row = ips.MarkChanged(address, ServiceType, ComputerName);
    LastUsedIP = ips.CurrentIP;
    WriteSetting(QStringLiteral("Entry"), QStringLiteral("LastUsedIP"), LastUsedIP);
    if (row >= 0) ips.SelectRow(row);
    EnableIpControls(true);
    s_.timers->Stop(ids::kSessionWatchdogTimer);
    QString status;
    if (ServiceType == kFixedProduct) {
        status = QStringLiteral("- 고정 IP 연결 성공 -");
    } else if (dynamic) {
        ips.RecordDynamicUse(address);
        status = QStringLiteral("- 유동 IP 연결 성공 -");
    } else {
        status = QStringLiteral("- KT 고정IP 연결 성공 -");
    }
    s_.view->SetText(ids::kStatusText, status);
    WriteLog(ips.CurrentIP + QStringLiteral("로 IP변경 완료"));
    DropSiteConnections();
    Publish(control::ClientEventKind::Switched, address);
    // After the reset, so that the question goes out from the new address.
    CheckOutsideAddress(address);
}

void CTarvoClientDlg::OnChangeIpFailed() {
    EnableIpControls(true);
    const QString text = QStringLiteral("아이피 적용에 실패하였습니다.");
    // Listeners hear it before the box, which waits for the subscriber.
    Publish(control::ClientEventKind::SwitchFailed, {}, text);
    s_.prompt->Show(ServiceNotice(text, PromptIcon::Error));
    s_.timers->Stop(ids::kSessionWatchdogTimer);
    WriteLog(QStringLiteral("IP변경 실패"));
}

// Notices about single addresses always use the fixed layout's columns (state in column 3,
// PC names in column 5), whatever the product.
void CTarvoClientDlg::OnAddressInUse(const AddressNotice& notice) {
    EnableIpControls(true);
    s_.timers->Stop(ids::kSessionWatchdogTimer);
    OnIpTaken(notice);
    const QString text = notice.address + QStringLiteral("는 다른 PC에서 사용중입니다.");
    Publish(control::ClientEventKind::SwitchFailed, notice.address, text);
    s_.prompt->Show(ServiceNotice(text, PromptIcon::Error));
}

void CTarvoClientDlg::OnIpTaken(const AddressNotice& notice) {
    ips.MarkTaken(notice);
    Publish(control::ClientEventKind::IpTaken, notice.address, notice.pcName);
}

void CTarvoClientDlg::OnIpFreed(const QString& address) {
    ips.MarkFreed(address);
    Publish(control::ClientEventKind::IpFreed, address);
}

void CTarvoClientDlg::OnPcAttached(const PcNotice& notice) {
    ips.AttachPc(notice);
    Publish(control::ClientEventKind::PcAttached, notice.addresses.join(u','), notice.pcName);
}

void CTarvoClientDlg::OnPcDetached(const PcNotice& notice) {
    ips.DetachPc(notice);
    Publish(control::ClientEventKind::PcDetached, notice.addresses.join(u','), notice.pcName);
}

void CTarvoClientDlg::OnReportedList(const QStringList& addresses) { ips.SetReported(addresses); }

}  // namespace nuv
