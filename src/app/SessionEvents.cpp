#include "app/CTarvoClientDlg.h"
#include "session/ClientSock.h"

namespace nuv {

void CTarvoClientDlg::StartSessionClient() {}

void CTarvoClientDlg::ReconnectSession() {}

void CTarvoClientDlg::CloseSessionForLogout() {
    if (!SessionSocket) return;
    SessionSocket.reset();
    PumpMessages(1000);
}

}  // namespace nuv
