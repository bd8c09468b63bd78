#include "app/CTarvoClientDlg.h"

namespace nuv {

void CTarvoClientDlg::ConfigureForProduct() {}

void CTarvoClientDlg::EnableIpControls(bool) {}

void CTarvoClientDlg::SwitchToNextIp() {}

int CTarvoClientDlg::IpListRowCount() const { return IpList.GetItemCount(); }

void CTarvoClientDlg::ClearIpList() {
    IpList.FreeAllItemData();
    IpList.DeleteAllRows();
}

void CTarvoClientDlg::OnExpiry(qint64) {}

void CTarvoClientDlg::OnIpListMessage(const IpListEntries&) {}

void CTarvoClientDlg::OnIpListUpdate(const IpListEntries&) {}

void CTarvoClientDlg::OnChangeIpDone(const QString&) {}

void CTarvoClientDlg::OnChangeIpFailed() {}

void CTarvoClientDlg::OnAddressInUse(const AddressNotice&) {}

void CTarvoClientDlg::OnIpTaken(const AddressNotice&) {}

void CTarvoClientDlg::OnIpFreed(const QString&) {}

void CTarvoClientDlg::OnPcAttached(const PcNotice&) {}

void CTarvoClientDlg::OnPcDetached(const PcNotice&) {}

void CTarvoClientDlg::OnReportedList(const QStringList&) {}

void CTarvoClientDlg::OnMemoList(const QList<MemoEntry>&) {}

void CTarvoClientDlg::OnDynamicListReplace(const QList<DynamicIpEntry>&) {}

}  // namespace nuv
