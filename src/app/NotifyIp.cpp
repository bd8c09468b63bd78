/*
 * Fills the report window, follows its clicks and sends the report once the input passes. The
 * category is stored as soon as a radio is clicked, while the address and the reason are read from
 * the view only when Send is pressed. A failed check goes through Refuse and leaves the window
 * open; a report that passes is handed to the main window and the dialog ends.
 */
#include "app/NotifyIp.h"

#include <QtEndian>

#include "app/CTarvoClientDlg.h"
#include "app/NotifyIpView.h"
#include "platform/Ipv4Text.h"
#include "platform/Prompt.h"
#include "session/SessionCodec.h"

namespace nuv {
namespace {

constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

}  // namespace

NotifyIp::NotifyIp(CTarvoClientDlg& main, NotifyIpView& view) : main_(main), view_(view) {}

void NotifyIp::OnInitDialog() {
    // Text that is no address (none in use) reads as 255.255.255.255, as the address
    // conversion gives it.
    IpAddress = qFromBigEndian(Ipv4FromText(main_.ips.CurrentIP));
    view_.SetAddress(IpAddress);
    for (int id = report_ids::kFirstCategoryRadio; id <= report_ids::kLastCategoryRadio; ++id)
        view_.SetChecked(id, false);
    view_.SetText(report_ids::kReason, Reason);
}

void NotifyIp::OnCommand(int id) {
    // The identifiers must stay consecutive, as the category is the distance from the first one:
    // 1092 - 1090 gives 2.
    if (id >= report_ids::kFirstCategoryRadio && id <= report_ids::kLastCategoryRadio)
        Category = id - report_ids::kFirstCategoryRadio;
    else if (id == report_ids::kSendButton)
        OnSend();
    else if (id == report_ids::kCancelButton)
        view_.EndDialog(kDialogCancel);
}

void NotifyIp::OnSend() {
    IpAddress = view_.Address();
    Reason = view_.Text(report_ids::kReason);
    // The first failing check ends the attempt, so the user gets one message at a time.
    if (Category < 0) return Refuse(QStringLiteral("신고분류를 선택해 주십시오."));
    if (IpAddress == 0)
        return Refuse(QStringLiteral("아이피주소를 입력해 주십시오."), report_ids::kAddress);
    if (Reason.isEmpty())
        return Refuse(QStringLiteral("신고 이유를 입력해 주십시오."), report_ids::kReason);
    // Measured as the server receives it, escapes included, so what passes is sent whole.
    const QByteArray escapedReason = EscapeForServer(Reason);
    if (escapedReason.size() > kMaxReasonBytes)
        return Refuse(QStringLiteral("신고 이유는 8192바이트 보다 작아야 합니다."),
                      report_ids::kReason);
    // The first octet is in the top byte: 0xCB00710A becomes 203.0.113.10.
    const QString address = QStringLiteral("%1.%2.%3.%4")
                                .arg(IpAddress >> 24)
                                .arg((IpAddress >> 16) & 0xFF)
                                .arg((IpAddress >> 8) & 0xFF)
                                .arg(IpAddress & 0xFF);
    main_.SendBadIpReport(Category, address, escapedReason);
    // The window closes whether or not the report went out.
    view_.EndDialog(kDialogOk);
}

void NotifyIp::Refuse(const QString& text, int focusId) {
    main_.services().prompt->Notify(text);
    // 0 stands for no control, as with the missing category, and leaves the focus alone.
    if (focusId != 0) view_.SetFocus(focusId);
}

}  // namespace nuv
