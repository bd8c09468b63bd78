#include "app/CTarvoClientDlg.h"

namespace nuv {

void CTarvoClientDlg::AutoLogin() { ShowLoginWindow(); }

}  // namespace nuv
