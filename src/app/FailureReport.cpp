/*
 * Tells the subscriber why a connection attempt failed and decides whether to try again.
 * ReportFailure sorts the failure by its code and the protocol: tunnel service, other tunnel, RAS,
 * or, with code 0, a refusal in the web API's answer. Each path shows its message box first where
 * there is a message, then sends the failure report, and returns true when the connection should
 * be retried. The RAS and web paths take message, box and follow-up action from lookup tables.
 */
#include "app/CTarvoClientDlg.h"
#include "login/CheckLine.h"
#include "login/FailureTable.h"
#include "platform/Prompt.h"
#include "tunnel/RasLayer.h"
#include "tunnel/TunnelServiceChannel.h"
#include "webapi/AccountApi.h"
#include "webapi/WebPages.h"

namespace nuv {
namespace {

// Only the web API's refusal codes, never its extra text, go to the service's report.
bool IsRasProtocol(int protocol) {
    return protocol == 1 || protocol == 3;
}

// The tunnel service's own failures, which every tunnel kind reports with the same codes.
QString TunnelServiceFailureMessage(int code) {
    // An empty result means the code is not one of the service's own, and ReportFailure goes on to
    // the protocol's messages.
    if (code == kNoTunnelService) return TunnelServiceUnavailableMessage();
    if (code == kTunnelServiceBusy) return TunnelServiceBusyMessage();
    return {};
}

}  // namespace

bool CTarvoClientDlg::ReportFailure(int code, const QString& text) {
    // Tested before the protocol, because these codes mean the same for every tunnel kind and
    // would otherwise be looked up as OpenVPN or RAS errors.
    if (const QString message = TunnelServiceFailureMessage(code); !message.isEmpty()) {
        // About the service, not the tunnel: the same connect would meet it again, so the
        // subscriber learns what to mend and logs in afterwards.
        s_.prompt->Show(FailureBoxRequest(message, FailureBox::Stop));
        ReportFailureDatagram(code, message);
        return false;
    }
    if (code != 0 && !IsRasProtocol(Protocol)) {
        const QString message = OvpnFailureMessage(code);
        s_.prompt->Show(FailureBoxRequest(message, FailureBox::Stop));
        ReportFailureDatagram(code, message);
        return false;
    }
    // Only protocols 1 and 3 get this far with a nonzero code; code 0 leaves the web answer in
    // `text` as the only source of the reason.
    if (code != 0) return ReportRasFailure(code);
    return ReportWebAnswerFailure(text);
}

bool CTarvoClientDlg::ReportRasFailure(int code) {
    const RasFailure failure = LookUpRasFailure(code);
    const PromptAnswer answer = s_.prompt->Show(FailureBoxRequest(failure.message, failure.box));
    bool retry = true;
    switch (failure.action) {
        case RasFailure::Action::HelpPageOnYes:
            if (answer == PromptAnswer::Yes)
                s_.pages->OpenInExplorer(s_.pages->HttpsUrl(
                    QStringLiteral("service/vodo/view_faq.php?error_code=%1").arg(code)));
            retry = false;
            break;
        case RasFailure::Action::CheckLineOnOk:
            // The line check runs only after Ok; any other answer ends the attempts without it.
            // After Ok, the check's result decides.
            retry = answer == PromptAnswer::Ok &&
                    CheckLine(ServerAddress, Protocol, s_.deploy.WebHost, *s_.prompt);
            break;
        case RasFailure::Action::RetryOnCancel:
            // Here Cancel is the answer that retries, so the sense is the reverse of the case
            // above.
            retry = answer == PromptAnswer::Cancel;
            break;
        case RasFailure::Action::Retry:
            retry = true;
            break;
    }
    ReportFailureDatagram(code, failure.message);
    return retry;
}

bool CTarvoClientDlg::ReportWebAnswerFailure(const QString& answer) {
    // The code part selects the message; the extra part is needed only to end an old connection.
    const SplitAnswerResult split = SplitAnswer(answer);
    const WebAnswerFailure failure = LookUpWebAnswerFailure(split.code);
    bool retry = false;
    if (!failure.message.isEmpty()) {
        const PromptAnswer choice =
            s_.prompt->Show(FailureBoxRequest(failure.message, failure.box));
        // Any answer but Yes leaves retry false, as does a code without a message, which shows no
        // box.
        if (choice == PromptAnswer::Yes) {
            using OnYes = WebAnswerFailure::OnYes;
            auto buy = [this](const QString& page) {
                s_.pages->OpenWebLogin(page.isEmpty() ? QString() : s_.pages->HttpsUrl(page),
                                       account.UserId, account.Password);
            };
            switch (failure.onYes) {
                case OnYes::BuyFixed:
                    buy(QStringLiteral("service/vodo/vodo_buy.php?sn=4"));
                    break;
                case OnYes::BuyDynamicOrNone:
                    // Product type 2 opens its own purchase page; any other type passes an empty
                    // page name, which `buy` hands on as an empty address.
                    buy(ServiceType == 2 ? QStringLiteral("service/vodo/vodo_dynamic_buy.php?sn=4")
                                         : QString());
                    break;
                case OnYes::BuyPremium:
                    buy(QStringLiteral("service/vodo/vodo_buy.php"));
                    break;
                case OnYes::EndOldConnection:
                    // The one case that can lead to a retry: once the old login is ended, messages
                    // are pumped for a while before the caller tries again. If ending it fails, a
                    // second box says so and retry stays false.
                    if (AccountApi(*s_.web).KillLoggedIn(account.UserId, account.Password,
                                                         split.extra)) {
                        PumpMessages(1000);
                        retry = true;
                    } else {
                        s_.prompt->Show(FailureBoxRequest(
                            QStringLiteral("기존 연결을 종료하는데 실패하였습니다."),
                            FailureBox::Plain));
                    }
                    break;
                case OnYes::Nothing:
                    break;
            }
        }
    }
    // Code 0 marks a web refusal, and the refusal code travels as the text. split.extra is left
    // out of the report.
    ReportFailureDatagram(0, split.code);
    return retry;
}

}  // namespace nuv
