#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "platform/Prompt.h"
#include "tunnel/LeakGuardSwitch.h"
#include "tunnel/VPN.h"
#include "webapi/AccountApi.h"
#include "webapi/FormPoster.h"

namespace nuv {

QString CTarvoClientDlg::CheckAccountForProduct(const QString& id, const QString& password,
                                                const QString& productCode) {
    if (!s_.web) return {};
    if (ServiceType == 1 || ServiceType == 2)
        return AccountApi(*s_.web).CheckAccount(ServiceType, id, password, productCode);
    // No product the login offers: the request goes out empty, and its answer decides.
    return s_.web->HttpFormPost(QString(), QString());
}

QString CTarvoClientDlg::GoodServerForProduct(const QString& id, const QString& password,
                                              const QString& productCode) {
    if (!s_.web || (ServiceType != 1 && ServiceType != 2)) return {};
    return AccountApi(*s_.web).GetGoodServer(ServiceType, id, password, productCode);
}

QString CTarvoClientDlg::ReadEntrySetting(const QString& key, int maxChars) const {
    if (!settings_) return {};
    return settings_->ini().ReadString(QStringLiteral("Entry"), key, QString(), maxChars);
}

void CTarvoClientDlg::PrepareConnect() {
    // A login starts over: the whole reconnect budget, no address in use, no logout or
    // countdown under way, and an empty status line.
    link.RestoreBudget(RedialCount);
    link.EndLogout();
    link.EndReconnecting();
    ips.ForgetCurrentIp();
    s_.view->SetText(ids::kStatusText, QString());
}

bool CTarvoClientDlg::GuardForLogin() {
    if (!s_.leakGuard) return true;
    if (LeakGuard == 0) {
        // Turned off in the options: nothing of an earlier login may stay.
        s_.leakGuard->Switch(false, false);
        SetGuardHolding(false);
        return true;
    }
    switch (s_.leakGuard->Switch(true, AllowLan != 0)) {
        case LeakGuardSwitch::Result::Done:
            WriteLog(QStringLiteral("인터넷 차단 켜짐"));
            SetGuardHolding(true);
            return true;
        case LeakGuardSwitch::Result::NotHere:
            SetGuardHolding(false);
            return true;
        case LeakGuardSwitch::Result::Failed:
            break;
    }
    SetGuardHolding(false);
    WriteLog(QStringLiteral("인터넷 차단 실패"));
    s_.prompt->Show(ServiceNotice(
        QStringLiteral("VPN 연결이 끊겼을 때 인터넷을 차단하는 기능을 켜지 못해 접속하지 "
                       "않았습니다.\n다시 로그인하시거나, 옵션에서 이 기능을 끄고 "
                       "접속하십시오."),
        PromptIcon::Error));
    return false;
}

void CTarvoClientDlg::EndGuard() {
    if (s_.leakGuard) s_.leakGuard->Switch(false, false);
    SetGuardHolding(false);
}

void CTarvoClientDlg::AutoLogin() {
    // Started at logon: the saved login, without the window. Only the two exact success
    // answers let it go on; everything else leaves the decision to the subscriber.
    if (PharamSave) {
        const SavedLogin saved = LoadSavedLogin();
        account.SetTyped(saved.id, saved.password);
    }
    const QString productCode =
        ServiceType == 2 ? DynamicProductCodes.value(DynamicProductName) : QString();
    const QString answer = CheckAccountForProduct(account.UserId, account.Password, productCode);
    if (IsFailureCode(answer)) {
        ReportFailure(0, answer);
        ShowLoginWindow();
        return;
    }
    if (answer != QLatin1String("OK") && answer != QLatin1String("dynamicOK")) {
        ShowLoginWindow();
        return;
    }

    account.SetParent(s_.web ? AccountApi(*s_.web).GetParentId(account.UserId) : QString());
    // The server's name goes to the tunnel as it came; the tunnel resolves it itself.
    const QString server = GoodServerForProduct(account.UserId, account.Password, productCode);
    ServerAddress = server;
    if (ServiceType == 2) account.SetProduct(productCode);
    if (account.UserId.contains(u'@')) IsAutoChange = false;
    account.Qualify(account.UserId);

    if (server.isEmpty()) {
        ShowLoginWindow();
        return;
    }
    PrepareConnect();
    if (!GuardForLogin()) {
        ShowLoginWindow();
        return;
    }
    ShowMainWindow();
    // The tunnel object made at start-up; a protocol value without one cannot connect.
    const int rc = link.Tunnel
                       ? link.Tunnel->Connect(this, account.UserId, account.Password, ServerAddress)
                       : -1;
    if (rc != 0) {
        if (link.Tunnel) ReportFailure(rc, QString());
        ShowLoginWindow();
        return;
    }
    // Connect waits while dispatching events, so a fast tunnel may already be up with its new
    // session, list and first address; the reset is for what an earlier session left.
    if (link.TunnelConnected) return;
    ips.ForgetCurrentIp();
    EnableIpControls(false);
    ClearIpList();
}

}  // namespace nuv
