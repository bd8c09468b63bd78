/*
 * Runs the login dialog: fills it from the saved settings, stores each choice as it is made, and
 * takes a login from the typed fields to a started tunnel. Product, protocol and server live in
 * the main window object, so the dialog writes them there and the later connection reads them from
 * there. The product list travels through the settings file: opening the dialog fetches and writes
 * it, and a product change reads it back. An attempt stops at the first step that fails and leaves
 * the dialog open for another try; only a started tunnel, a confirmed exit or the handover to the
 * updater closes it.
 */
#include "app/Login.h"

#include <QMetaObject>
#include <map>

#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "login/CheckLine.h"
#include "login/DynamicProducts.h"
#include "login/LoginView.h"
#include "platform/Prompt.h"
#include "platform/Timers.h"
#include "webapi/AccountApi.h"
#include "webapi/FormPoster.h"
#include "webapi/WebPages.h"

namespace nuv {
namespace {

using namespace login_ids;

const QString kEntry = QStringLiteral("Entry");
const QString kLineBad =
    QStringLiteral("인터넷회선이 안정적이지 못합니다.\n회선 상태를 점검후 재시도 하세요.");
// The settings file's buffer for the product list and the saved product name.
constexpr int kProductSettingChars = 255;

}  // namespace

Login::Login(CTarvoClientDlg& main, LoginView& view) : main_(main), view_(view) {}

// The order matters: the product list must be in the settings before OnProductChange reads it, and
// the saved login must be loaded before the edit fields are filled.
void Login::OnInitDialog() {
    const ClientServices& s = main_.services();
    // The background, the un-themed colours and the button pictures are the view's own.
    for (int timer :
         {ids::kUsageClockTimer, ids::kReconnectCountdownTimer, ids::kSessionWatchdogTimer})
        s.timers->Stop(timer);

    // The result is kept and the warning shown last, when the dialog is completely filled. A bad
    // line also skips the web request, so the product list from an earlier run stays in use.
    const bool lineGood = CheckLine(QString(), main_.Protocol, s.deploy.WebHost, *s.prompt);
    if (lineGood && s.web) {
        const QString list =
            s.web->HttpFormPost(QStringLiteral("/service/vodo/vodo_cs_contents.php"),
                                QStringLiteral("content=dynamic_product_list"));
        // Only the file: the product change reads the list from there.
        if (!list.isEmpty())
            main_.WriteSetting(kEntry, QStringLiteral("DynamicProductList"), list);
    }

    view_.InsertTab(0, QStringLiteral("공지사항"));
    view_.InsertTab(1, QStringLiteral("FAQ"));
    view_.CreatePanes(NoticeBoard(s.deploy.WebHost), FaqBoard(s.deploy.WebHost));
    // The visible pane has to match the tab selected below, because later tab changes hide and
    // show just the pane of the current tab.
    view_.ShowPane(kNoticePane, true);
    view_.ShowPane(kFaqPane, false);
    view_.SelectTab(0);

    if (main_.PharamSave) {
        view_.SetChecked(kSaveBox, true);
        const SavedLogin saved = main_.LoadSavedLogin();
        IdText = saved.id;
        PasswordText = saved.password;
    }

    view_.ResetContent(kProductList);
    view_.AddString(kProductList, QStringLiteral("고정IP"));
    view_.AddString(kProductList, QStringLiteral("유동IP"));
    // List positions count from 0 and products from 1: product 2, dynamic, is position 1.
    // OnProductChange adds the 1 again.
    view_.SetCurSel(kProductList, main_.ServiceType - 1);
    // Called directly to fill the server list for the product just selected.
    OnProductChange();

    static const std::map<int, int> kRadioOfProtocol = {
        {1, kPptpRadio}, {2, kOpenVpnRadio}, {3, kL2tpRadio}};
    // A protocol outside 1 to 3 leaves all three radios as they are.
    if (auto radio = kRadioOfProtocol.find(main_.Protocol); radio != kRadioOfProtocol.end())
        view_.SetChecked(radio->second, true);
    view_.SetText(kIdEdit, IdText);
    view_.SetText(kPasswordEdit, PasswordText);

    if (!lineGood) s.prompt->Show(ServiceNotice(kLineBad, PromptIcon::Error));
}

void Login::OnCommand(int id) {
    switch (id) {
        case kLoginButton:
            OnLogin();
            break;
        case kProductList:
            OnProductChange();
            break;
        case kPptpRadio:
        case kOpenVpnRadio:
        case kL2tpRadio:
            OnProtocolRadio(id);
            break;
        case kSaveBox:
            OnSaveBox();
            break;
        case kLineCheckButton:
            OnLineCheck();
            break;
        case kOptionsButton:
            OnOptions();
            break;
        case kRegisterButton:
            OpenPage(QStringLiteral("service/vodo/vodo_register.php?sn=1"));
            break;
        case kHelpBoardButton:
            OpenPage(QStringLiteral("bbs/board.php?bo_table=faq&sn=5"));
            break;
        case kLostPasswordButton:
            OpenPage(QStringLiteral("service/vodo/vodo_password_lost.php"));
            break;
        default:
            break;
    }
}

void Login::OpenPage(const QString& path) {
    WebPages* pages = main_.services().pages;
    if (pages) pages->OpenInExplorer(pages->HttpsUrl(path));
}

// The new product is stored before anything else, then the server list is rebuilt: one disabled
// entry for the fixed product, the parsed products for the dynamic one. Any other number returns
// before the radios are enabled and the main window is configured.
void Login::OnProductChange() {
    main_.ServiceType = view_.GetCurSel(kProductList) + 1;
    main_.WriteSetting(kEntry, QStringLiteral("ServiceType"), main_.ServiceType);
    main_.DynamicProductList =
        main_.ReadEntrySetting(QStringLiteral("DynamicProductList"), kProductSettingChars);
    main_.DynamicProductName =
        main_.ReadEntrySetting(QStringLiteral("DynamicProductName"), kProductSettingChars);
    if (main_.ServiceType == 1) {
        view_.ResetContent(kServerList);
        view_.AddString(kServerList, QStringLiteral("고정IP 서버"));
        view_.SetCurSel(kServerList, 0);
        view_.Enable(kServerList, false);
    } else if (main_.ServiceType == 2) {
        view_.Enable(kServerList, true);
        view_.ResetContent(kServerList);
        if (main_.DynamicProductList.isEmpty()) {
            main_.services().prompt->Notify(
                QStringLiteral("유동IP 상품을 가져오는데 실패했습니다."));
        } else {
            // Codes of an earlier list must not remain, since TryLogin looks up the product code
            // by the name shown in the list.
            main_.DynamicProductCodes.clear();
            const QList<DynamicProduct> products = ParseDynamicProducts(main_.DynamicProductList);
            for (const DynamicProduct& product : products) {
                main_.DynamicProductCodes.insert(product.name, product.code);
                view_.AddString(kServerList, product.name);
            }
            view_.SetCurSel(kServerList, SavedProductIndex(products, main_.DynamicProductName));
        }
    } else {
        return;
    }
    for (int radio : {kPptpRadio, kOpenVpnRadio, kL2tpRadio}) view_.Enable(radio, true);
    main_.ConfigureForProduct();
}

void Login::OnProtocolRadio(int id) {
    // This must stay the reverse of the table in OnInitDialog, which turns the stored number back
    // into a radio.
    main_.Protocol = id - 1999;
    main_.WriteSetting(kEntry, QStringLiteral("IsPPTP"), main_.Protocol);
}

// The fields are read whether the box was set or cleared; SaveLogin gets the box's state and
// decides what to keep.
void Login::OnSaveBox() {
    IdText = view_.Text(kIdEdit);
    PasswordText = view_.Text(kPasswordEdit);
    main_.SaveLogin(IdText, PasswordText, view_.IsChecked(kSaveBox));
}

void Login::OnLineCheck() {
    const ClientServices& s = main_.services();
    if (CheckLine(QString(), main_.Protocol, s.deploy.WebHost, *s.prompt))
        s.prompt->Show(ServiceNotice(
            QStringLiteral("인터넷 회선 상태가 양호합니다. 로그인 하세요."), PromptIcon::None));
    else
        s.prompt->Show(ServiceNotice(kLineBad, PromptIcon::Error));
}

void Login::OnOptions() {
    main_.ShowOptionsWindow();
}

// Runs while the old tab is still current, so it hides the old pane; OnTabSelChanged then shows
// the new one. Both are needed to keep a single pane visible.
void Login::OnTabSelChanging() {
    view_.ShowPane(view_.CurrentTab(), false);
}

void Login::OnTabSelChanged() {
    view_.ShowPane(view_.CurrentTab(), true);
}

void Login::OnCancel() {
    const PromptAnswer answer = main_.services().prompt->Show(
        {QStringLiteral("누브존 서비스를 종료합니다."), QStringLiteral("누브존-종료"),
         PromptIcon::None, PromptButtons::YesNo, true});
    if (answer != PromptAnswer::Yes) return;
    view_.DestroyPanes();
    // The queued call captures the main window's pointer and not this object, so it does not
    // depend on the dialog still existing when it runs.
    view_.EndDialog();
    // Posted, so the program ends after the modal run has returned.
    CTarvoClientDlg* main = &main_;
    QMetaObject::invokeMethod(
        main, [main] { main->OnSessionSocketEvent(ids::kSessionEndProgram); },
        Qt::QueuedConnection);
}

void Login::OnLogin() {
    // An ended old connection lets the whole attempt run again without another press.
    while (TryLogin()) {
    }
}

// Returns true only when ReportFailure asks for another run, which makes OnLogin repeat
// everything, fields and update check included. Every other way out, success too, returns false
// and ends the loop.
bool Login::TryLogin() {
    const ClientServices& s = main_.services();
    Prompt& prompt = *s.prompt;
    IdText = view_.Text(kIdEdit);
    PasswordText = view_.Text(kPasswordEdit);

    // Comes before the fields are checked, so an update can start even with an empty ID or
    // password.
    main_.CheckForUpdate(main_.CommandLine);
    if (main_.HasExited()) {
        // Handed over to the updater: nothing may run on, and the modal run must end too.
        view_.DestroyPanes();
        view_.EndDialog();
        return false;
    }

    if (IdText.isEmpty()) {
        prompt.Notify(QStringLiteral("아이디를 넣어주십시오."));
        return false;
    }
    if (PasswordText.isEmpty()) {
        prompt.Notify(QStringLiteral("패스워드를 넣어주십시오."));
        return false;
    }
    if (main_.ServiceType == 2 && IdText.contains(u'@')) {
        prompt.Notify(QStringLiteral("유동IP나 KT고정IP는 @없이 로그인해야 합니다."));
        return false;
    }
    main_.account.SetTyped(IdText, PasswordText);

    QString productCode;
    if (main_.ServiceType == 2) {
        // Without a selection the name is empty, and the code is whatever the lookup gives for an
        // empty name.
        const int selected = view_.GetCurSel(kServerList);
        const QString name = selected < 0 ? QString() : view_.ItemText(kServerList, selected);
        productCode = main_.DynamicProductCodes.value(name);
        main_.DynamicProductName = name;
        main_.WriteSetting(kEntry, QStringLiteral("DynamicProductName"), name);
        s.view->SetText(ids::kDynamicProductText, QStringLiteral("유동IP : %1").arg(name));
    }
    const QString answer = main_.CheckAccountForProduct(IdText, PasswordText, productCode);
    // Failure codes are sorted out first, so an answer that is neither a code nor contains OK can
    // be reported as a communication problem.
    if (IsFailureCode(answer)) return main_.ReportFailure(0, answer);
    if (!answer.contains(QStringLiteral("OK"))) {
        prompt.Show(
            ServiceNotice(QStringLiteral("서버 HTTPS 통신에 문제가 있습니다."), PromptIcon::Error));
        return false;
    }

    main_.account.SetParent(AccountApi(*s.web).GetParentId(IdText));
    const QString server = main_.GoodServerForProduct(IdText, PasswordText, productCode);
    main_.ServerAddress = server;
    if (main_.ServiceType == 2) main_.account.SetProduct(productCode);
    if (server.isEmpty()) {
        prompt.Show(
            ServiceNotice(QStringLiteral("서버 주소를 받아오지 못했습니다. 다시 시도해 주십시오."),
                          PromptIcon::Error));
        return false;
    }
    // The settings keep the server as the web service named it; ServerAddress is replaced below by
    // the resolved IPv4 address, which the tunnel gets.
    main_.WriteSetting(kEntry, QStringLiteral("SERVER"), server);
    if (main_.PharamSave) main_.SaveLogin(IdText, PasswordText, view_.IsChecked(kSaveBox));

    const QString address = ResolveFirstIpv4(server);
    if (address.isEmpty()) {
        prompt.Show(ServiceNotice(QStringLiteral("DNS 오류 입니다."), PromptIcon::Error));
        return false;
    }
    main_.ServerAddress = address;

    const QString caption = QStringLiteral("누브존 - %1").arg(IdText);
    // An ID typed with "@" turns automatic changing off for this login.
    if (IdText.contains(u'@')) main_.IsAutoChange = false;
    main_.account.Qualify(IdText);
    main_.PrepareConnect();

    if (main_.Protocol >= 1 && main_.Protocol <= 3 && s.createTunnel) {
        // The old tunnel is dropped before the new one is created, so the two do not exist side by
        // side.
        main_.link.DropTunnel();
        main_.link.SetTunnel(s.createTunnel(main_.Protocol));
    }
    main_.ConfigureForProduct();

    // Without a tunnel object (a protocol value no tunnel exists for) there is nothing to
    // start; the window stays for another choice.
    if (!main_.link.Tunnel) return false;
    if (!main_.GuardForLogin()) return false;
    // A nonzero result is reported and the dialog stays open. Unlike the account check above,
    // ReportFailure's result is not passed on here, so a failed start does not repeat the attempt.
    const int rc = main_.link.Tunnel->Connect(&main_, main_.account.UserId, main_.account.Password,
                                              main_.ServerAddress);
    if (rc != 0) {
        main_.ReportFailure(rc, QString());
        return false;
    }
    // From here the tunnel has been started: the panes go before the dialog that holds them, and
    // the main window appears after both.
    view_.DestroyPanes();
    view_.EndDialog();
    s.view->SetCaption(caption);
    main_.ShowMainWindow();
    return false;
}

}  // namespace nuv
