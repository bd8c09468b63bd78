#include "app/CTarvoClientDlg.h"

namespace nuv {

void CTarvoClientDlg::Logout() {}

void CTarvoClientDlg::LogoutWithMessage(const QString&) {}

void CTarvoClientDlg::OnUsageClockTick() {}

}  // namespace nuv
