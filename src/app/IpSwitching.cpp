// Switching the PC's address: the next address for the button, the timer, the hot key and the
// tray; a double-click on a row; the request itself and what follows a switch.
#include <QRandomGenerator>

#include "app/CTarvoClientDlg.h"
#include "app/ControlIds.h"
#include "app/IpListRows.h"
#include "platform/Prompt.h"
#include "platform/Timers.h"
#include "session/ClientSock.h"
#include "tunnel/SiteConnectionReset.h"

namespace nuv {

using namespace iplist;

namespace {

// How long a requested address change may stay open before the session watchdog fires, in
// milliseconds.
constexpr int kWatchdogMs = 30000;

}  // namespace

int CTarvoClientDlg::IpListRowCount() const {
    return ips.RowCount();
}

void CTarvoClientDlg::ClearIpList() {
    ips.Clear();
}

int CTarvoClientDlg::CurrentRow() const {
    return ips.CurrentRow();
}

void CTarvoClientDlg::SwitchToNextIp() {
    const control::SwitchStart start = StartNextIpSwitch();
    if (!start.refusal.isEmpty()) s_.prompt->Show(ServiceNotice(start.refusal, PromptIcon::Warning));
}

// Shows no prompt itself, so a caller can decide what to do with a refusal. The result has three
// forms: an address when a request went out, a refusal text, or both empty when the only candidate
// is the address already in use.
control::SwitchStart CTarvoClientDlg::StartNextIpSwitch() {
    if (ips.IpList.GetItemCount() == 1)
        return {{},
                QStringLiteral("IP를 2개 이상 사용할 때 가능합니다.\n연장/추가/결제 버튼을 클릭하셔서 "
                               "IP를 추가하시면 가능합니다.")};
    // With A, B and C checked and free or in use, B in use gives C, and C in use wraps round to A.
    const QString next =
        NextCandidate(RowViews(ips.IpList, StateColumn(ServiceType)), ips.CurrentIP);
    if (next.isEmpty()) return {{}, QStringLiteral("체크된 IP가 없거나 대기인 IP가 없습니다.")};
    if (next == ips.CurrentIP) return {};
    RequestIpChange(next);
    // Locked once the request is out, so another press does not send a second one while the answer
    // is awaited.
    EnableIpControls(false);
    return {next, {}};
}

void CTarvoClientDlg::OnIpListDoubleClick() {
    // The row the double-click selected; below the last row nothing is chosen.
    const int row = ips.IpList.GetFirstSelectedRow();
    if (row < 0) return;
    const control::SwitchStart start = StartRowSwitch(row);
    if (!start.refusal.isEmpty()) s_.prompt->Show(ServiceNotice(start.refusal, PromptIcon::Warning));
}

// The row must exist; OnIpListDoubleClick drops a negative one before calling. A row that is not
// free yields the refusal text and sends nothing.
control::SwitchStart CTarvoClientDlg::StartRowSwitch(int row) {
    const QString address = ips.IpList.GetItemText(row, kAddressColumn);
    if ((!IsDynamic(ServiceType) && ips.IpList.GetItemText(row, kFixedStateColumn) == kFree) ||
        ips.IpList.GetItemText(row, kDynamicStateColumn) == kFree) {
        RequestIpChange(address);
        return {address, {}};
    }
    return {{}, QStringLiteral("사용중인 IP 입니다.")};
}

// Each request restarts the wait for an answer.
void CTarvoClientDlg::RequestIpChange(const QString& address) {
    session.Send(BuildChangeIpRequest(address));
    s_.timers->Start(ids::kSessionWatchdogTimer, kWatchdogMs);
}

void CTarvoClientDlg::RequestReportedList() {
    session.Send(BuildReportedListRequest());
}

// Does nothing when the services offer no connection reset.
void CTarvoClientDlg::DropSiteConnections() {
    if (s_.siteConnections) s_.siteConnections->ResetAfterSwitch();
}

}  // namespace nuv
