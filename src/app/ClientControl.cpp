/*
 * Answers the command line's requests from the live state of the main window object. Status and
 * Rows build a new value on each call and change nothing in the client. Both switch requests pass
 * SwitchBlocker first and then use the window's own switching rules, and a refusal comes back as
 * text in the result instead of a message box.
 */
#include "app/ClientControl.h"

#include "app/CTarvoClientDlg.h"
#include "app/IpListRules.h"

namespace nuv {

using namespace iplist;

control::StatusSnapshot ClientControl::Status() const {
    control::StatusSnapshot status;
    status.loggedIn = client_.MainWindowInUse();
    status.product = client_.ServiceType;
    const TunnelLink& link = client_.link;
    // A pending reconnection is tested first, so it wins even if TunnelConnected is also set. With
    // no flag set and no login, the snapshot keeps its default tunnel state.
    if (link.ReconnectPending)
        status.tunnel = control::TunnelState::Reconnecting;
    else if (link.TunnelConnected)
        status.tunnel = control::TunnelState::Connected;
    else if (status.loggedIn)
        status.tunnel = control::TunnelState::Connecting;
    status.currentAddress = client_.ips.CurrentIP;
    status.outsideAddress = client_.outside.OutsideAddress();
    if (link.TunnelConnected) status.connectedSince = link.ConnectedSince;
    return status;
}

QList<control::ListRow> ClientControl::Rows() const {
    const ListCtrlModel& list = client_.ips.IpList;
    const bool dynamic = IsDynamic(client_.ServiceType);
    QList<control::ListRow> rows;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        control::ListRow shown;
        shown.address = list.GetItemText(row, kAddressColumn);
        // The state column depends on the product, so its index is looked up from ServiceType,
        // unlike the fixed address column.
        shown.state = list.GetItemText(row, StateColumn(client_.ServiceType));
        shown.checked = list.GetCheck(row);
        shown.reported = list.GetItemText(row, kReportedColumn) == u"!";
        // A row carries either the use time or the days and PC; the fields of the other kind stay
        // at their defaults.
        if (dynamic) {
            shown.useTime = list.GetItemText(row, kDynamicUsedColumn);
        } else {
            shown.days = list.GetItemText(row, kDaysColumn);
            shown.pc = list.GetItemText(row, kPcColumn);
        }
        rows << shown;
    }
    return rows;
}

QString ClientControl::SwitchBlocker() const {
    // The window's switching controls are off without a session; a request would go nowhere.
    if (!client_.session.IsConnected())
        return QStringLiteral("서버에 연결되어 있지 않습니다. 잠시 후 다시 시도하여 주십시오.");
    return {};
}

control::SwitchStart ClientControl::SwitchToNext() {
    if (const QString blocker = SwitchBlocker(); !blocker.isEmpty()) return {{}, blocker};
    return client_.StartNextIpSwitch();
}

control::SwitchStart ClientControl::SwitchTo(const QString& address) {
    // The session is checked before the address, so an unknown address asked for without a
    // connection gets the connection message. Row 0 is a valid match; only a negative row means
    // the address is not listed.
    if (const QString blocker = SwitchBlocker(); !blocker.isEmpty()) return {{}, blocker};
    const int row = client_.ips.IpList.FindRow(address);
    if (row < 0) return {{}, QStringLiteral("목록에 없는 IP 입니다.")};
    return client_.StartRowSwitch(row);
}

void ClientControl::Logout() {
    client_.Logout();
}

void ClientControl::Show() {
    // Takes the same road as a second start of the program.
    client_.OnSecondStart();
}

}  // namespace nuv
