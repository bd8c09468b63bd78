// The address the Internet sees: after each confirmed switch (also the first one after a
// reconnection, which always switches again) the deploy.ini echo service is asked through the
// tunnel, away from the GUI thread; the answer is shown beside the current address, reported
// to the command line, and a difference is logged and published.
#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "webapi/BackgroundPageGet.h"

namespace nuv {

void CTarvoClientDlg::CheckOutsideAddress(const QString& switched) {
    const std::optional<quint64> ticket = outside.Switched(switched);
    // Cleared at once: until the answer, the address shown for the old switch would mislead.
    s_.view->SetText(ids::kOutsideIpText, QString());
    if (ticket && s_.echo) AskOutsideAddress(*ticket);
}

void CTarvoClientDlg::ForgetOutsideAddress() {
    outside.Forget();
    s_.view->SetText(ids::kOutsideIpText, QString());
}

void CTarvoClientDlg::AskOutsideAddress(quint64 ticket) {
    s_.echo->Get(outside.Url(), this, [this, ticket](const std::optional<QByteArray>& body) {
        OnOutsideAddressAnswer(ticket, body);
    });
}

void CTarvoClientDlg::OnOutsideAddressAnswer(quint64 ticket,
                                             const std::optional<QByteArray>& body) {
    using Outcome = OutsideAddressCheck::Outcome;
    switch (outside.Answered(ticket, body)) {
        case Outcome::Stale:
            break;
        case Outcome::AskAgain:
            if (!exited_) AskOutsideAddress(ticket);
            break;
        case Outcome::NoAnswer:
            WriteLog(QStringLiteral("외부 IP 확인 서버가 응답하지 않습니다"));
            break;
        case Outcome::NotAnAddress:
            WriteLog(QStringLiteral("외부 IP 확인 서버의 응답이 IP 주소가 아닙니다"));
            break;
        case Outcome::Same:
            s_.view->SetText(ids::kOutsideIpText,
                             QStringLiteral("외부 %1").arg(outside.OutsideAddress()));
            break;
        case Outcome::Differs: {
            const QString outsideAddress = outside.OutsideAddress();
            s_.view->SetText(ids::kOutsideIpText, QStringLiteral("외부 %1").arg(outsideAddress));
            const QString text =
                QStringLiteral("외부에서 보이는 IP가 다릅니다: %1").arg(outsideAddress);
            WriteLog(text);
            Publish(control::ClientEventKind::OutsideDiffers, outsideAddress, text);
            break;
        }
    }
}

}  // namespace nuv
