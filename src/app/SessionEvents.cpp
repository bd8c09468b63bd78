#include "app/CTarvoClientDlg.h"

namespace nuv {

void CTarvoClientDlg::StartSessionClient() {}

void CTarvoClientDlg::ReconnectSession() {}

}  // namespace nuv
