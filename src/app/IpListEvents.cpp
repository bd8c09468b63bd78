#include "app/CTarvoClientDlg.h"

namespace nuv {

void CTarvoClientDlg::ConfigureForProduct() {}

void CTarvoClientDlg::EnableIpControls(bool) {}

void CTarvoClientDlg::SwitchToNextIp() {}

int CTarvoClientDlg::IpListRowCount() const { return 0; }

void CTarvoClientDlg::ClearIpList() {}

}  // namespace nuv
