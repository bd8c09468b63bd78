#pragma once

#include <QString>
#include <QtGlobal>

namespace nuv {

class CTarvoClientDlg;
class NotifyIpView;

// The bad-IP report window's logic (dialog 175, "불량IP신고"): a category, the address (the
// one in use to begin with) and a reason, checked in a fixed order before the report goes to
// the session server. It lives for one modal run and reaches its widgets only through
// NotifyIpView.
class NotifyIp {
public:
    NotifyIp(CTarvoClientDlg& main, NotifyIpView& view);

    void OnInitDialog();
    // A click on a category or a button, by identifier.
    void OnCommand(int id);
    void OnSend();

    int Category = -1;      // 0 to 3; -1 while none is chosen
    quint32 IpAddress = 0;  // first octet most significant
    QString Reason;

private:
    void Refuse(const QString& text, int focusId = 0);

    CTarvoClientDlg& main_;
    NotifyIpView& view_;
};

}  // namespace nuv
