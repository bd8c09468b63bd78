#pragma once

#include <QList>
#include <QString>

// What the command line may see of and ask from the running client: narrow enough that the
// commands can be tried against a fake, and free of anything that reveals the password.
namespace nuv::control {

enum class TunnelState { Down, Connecting, Connected, Reconnecting };

struct StatusSnapshot {
    bool loggedIn = false;
    int product = 0;  // ServiceType: 1 fixed IP, 2 dynamic IP, another value the KT product
    TunnelState tunnel = TunnelState::Down;
    QString currentAddress;
    // The address the Internet sees, once something asks it; empty until then.
    QString outsideAddress;
    qint64 connectedSince = 0;  // UTC seconds; 0 while the tunnel is down
};

// One row of the IP list as the window shows it.
struct ListRow {
    QString address;
    QString state;  // "불가", "대기" or "사용"
    bool checked = false;
    bool reported = false;
    QString days;     // fixed products: the days or hours left
    QString useTime;  // dynamic product: when the address was last used
    QString pc;       // the PCs on the address, comma-separated
};

// A switch asked for: the address requested, or the refusal the window would have shown.
// Both empty: the address asked for is the one in use already, so nothing was sent.
struct SwitchStart {
    QString requested;
    QString refusal;
};

class ControlTarget {
public:
    virtual ~ControlTarget() = default;
    virtual StatusSnapshot Status() const = 0;
    virtual QList<ListRow> Rows() const = 0;
    // By the rule of the button, the tray, the hot key and the timer.
    virtual SwitchStart SwitchToNext() = 0;
    // By the rule of a double-click on the address's row.
    virtual SwitchStart SwitchTo(const QString& address) = 0;
    virtual void Logout() = 0;
    // The window in use comes forward, as for a second start.
    virtual void Show() = 0;
};

}  // namespace nuv::control
