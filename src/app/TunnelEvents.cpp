#include "app/CTarvoClientDlg.h"

namespace nuv {

void CTarvoClientDlg::ReconnectTick() {}

}  // namespace nuv
