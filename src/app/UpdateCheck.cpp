#include "app/CTarvoClientDlg.h"

namespace nuv {

void CTarvoClientDlg::CheckForUpdate(const QString&) {}

}  // namespace nuv
