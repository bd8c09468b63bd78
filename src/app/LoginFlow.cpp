#include "app/CTarvoClientDlg.h"

namespace nuv {

void CTarvoClientDlg::AutoLogin() { ShowLoginWindow(); }

bool CTarvoClientDlg::ReportFailure(int) { return false; }

}  // namespace nuv
