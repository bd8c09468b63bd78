#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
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
