#pragma once

#include "control/ControlTarget.h"

namespace nuv {

class CTarvoClientDlg;

// The running client as the command line sees it: read from the main window's owners, and
// switching by the window's own rules, minus their message boxes.
class ClientControl final : public control::ControlTarget {
public:
    explicit ClientControl(CTarvoClientDlg& client) : client_(client) {}

    control::StatusSnapshot Status() const override;
    QList<control::ListRow> Rows() const override;
    control::SwitchStart SwitchToNext() override;
    control::SwitchStart SwitchTo(const QString& address) override;
    void Logout() override;
    void Show() override;

private:
    // Why no switch can be asked for now; empty when one can.
    QString SwitchBlocker() const;

    CTarvoClientDlg& client_;
};

}  // namespace nuv
