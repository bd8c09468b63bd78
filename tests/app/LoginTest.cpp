/*
 * Runs the login window's logic against a fake view, with the client behind it on scripted web
 * answers, prompts and tunnels. Open writes the settings, starts the client, opens the window and
 * clears the records, so a test sees only what its own commands cause. A login passes through the
 * version check, the account check, the parent id, the server request and the tunnel's Connect
 * before the windows change places, and the tests stop it at these points. The last class repeats
 * the road with a real HTTPS poster against a local server, to compare the bodies as sent.
 */
#include <algorithm>
#include <functional>
#include <QCoreApplication>
#include <QTcpServer>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "app/Login.h"
#include "login/LoginView.h"
#include "platform/CommandRunner.h"
#include "platform/IniFile.h"
#include "session/FailureDatagram.h"
#include "support/WebStandIn.h"
#include "webapi/CurlFormPoster.h"
#include "webapi/WebPages.h"

namespace nuv::test {
namespace {

using namespace login_ids;

// The login window as its logic drives it: every call recorded, the subscriber's input set
// directly.
class FakeLoginView final : public LoginView {
public:
    explicit FakeLoginView(Trace& trace) : trace_(trace) {}

    void SetText(int id, const QString& text) override { texts[id] = text; }
    QString Text(int id) const override { return texts.value(id); }
    void Enable(int id, bool on) override { enabled[id] = on; }
    void SetChecked(int id, bool on) override { checked[id] = on; }
    // A box that was never set reads as unchecked, just as an unset text reads as empty.
    bool IsChecked(int id) const override { return checked.value(id); }
    // Emptying a list also drops its selection, so a test can't see an index left over from the
    // earlier items.
    void ResetContent(int id) override {
        items[id].clear();
        selection[id] = -1;
    }
    void AddString(int id, const QString& text) override { items[id] << text; }
    // An index outside the list clears the selection, as a Windows combo box does: with two items,
    // index 2 gives -1. The items must therefore be added before one is selected.
    void SetCurSel(int id, int index) override {
        selection[id] = index >= 0 && index < items[id].size() ? index : -1;
    }
    int GetCurSel(int id) const override { return selection.value(id, -1); }
    // Both lookups fall back to empty values, so an unknown list or an index of -1 gives an empty
    // string.
    QString ItemText(int id, int index) const override { return items.value(id).value(index); }
    // The index may be at most the number of tabs so far, so tabs have to be added from left to
    // right.
    void InsertTab(int index, const QString& text) override { tabs.insert(index, text); }
    void SelectTab(int index) override { currentTab = index; }
    int CurrentTab() const override { return currentTab; }
    void CreatePanes(const BoardPage& notice, const BoardPage& faq) override {
        panes = {notice, faq};
        trace_ << "panes.create";
    }
    void ShowPane(int pane, bool visible) override { paneVisible[pane] = visible; }
    void DestroyPanes() override { trace_ << "panes.destroy"; }
    // Only records the call. The view and the Login object stay alive, and the tests read them
    // after the window has ended.
    void EndDialog() override { trace_ << "login.end"; }

    QHash<int, QString> texts;
    // For the hashes of flags a test can pass the opposite of what it expects as the default, such
    // as value(kServerList, true) before EXPECT_FALSE. A control that was never touched then fails
    // the test instead of passing by chance.
    QHash<int, bool> enabled;
    QHash<int, bool> checked;
    QHash<int, QStringList> items;
    QHash<int, int> selection;
    QStringList tabs;
    int currentTab = -1;
    QList<BoardPage> panes;
    QHash<int, bool> paneVisible;

private:
    // The same trace that the client's tunnel and main window write to, so the order of events
    // across both windows can be compared in one list.
    Trace& trace_;
};

// Satisfies the constructor of WebPages; every command gives no output and nothing is run.
struct NoCommands final : CommandRunner {
    std::optional<QString> RunAndCapture(const QString&, const QStringList&, int) override {
        return std::nullopt;
    }
};

const QString kAccountPath = QStringLiteral("/service/vodo/vodo_cs_contents.php");

class LoginWindowLogic : public ClientFixture {
protected:
    LoginWindowLogic() {
        // The line check connects to the web host's port: something must listen there.
        line.listen(QHostAddress::LocalHost, 0);
        webHost = QStringLiteral("127.0.0.1:%1").arg(line.serverPort());
    }

    // Starts the client with these [Entry] lines, then opens the login window.
    CTarvoClientDlg& Open(const QByteArray& entries = "ServiceType=1\r\nIsPPTP=1\r\n") {
        // The file has to be there before the client starts and reads it. RedialCount=4 is the
        // budget that the tests expect after a successful login.
        WriteBytes(InstallFile("NUVClientSetup.ini"),
                   "[Option]\r\nRedialCount=4\r\n[Entry]\r\n" + entries);
        CTarvoClientDlg& c = Start();
        login = std::make_unique<Login>(c, loginView);
        login->OnInitDialog();
        // The start and the opening leave entries of their own, such as stopped timers, the
        // request for the product list and the message when that list is missing.
        trace.clear();
        web.posts.clear();
        prompt.shown.clear();
        return c;
    }

    // Fills only the view's edit fields; the client learns the values when a command such as the
    // login or the save box reads them.
    void Type(const QString& id, const QString& password) {
        loginView.texts[kIdEdit] = id;
        loginView.texts[kPasswordEdit] = password;
    }

    // Opens the file anew at each call, so a test compares what was written to disk and not what
    // the client holds in memory.
    QString Setting(const char* key) const {
        return IniFile(InstallFile("NUVClientSetup.ini")).ReadString("Entry", key, "<missing>");
    }

    // Answers of a fixed-IP login of "kim" with the password "pw".
    void AnswerFixedLogin(const QString& account, const QString& server) {
        // The keys are complete bodies, so these answers serve no other id or password. The
        // request for the parent id carries no password.
        web.answers["vodo_id=kim&vodo_password=pw&content=available_chk"] = account;
        web.answers["vodo_id=kim&content=get_parent_id"] = "parent";
        web.answers["vodo_id=kim&vodo_password=pw&content=goodserver"] = server;
    }

    QTcpServer line;
    FakeLoginView loginView{trace};
    // Declared after loginView and therefore destroyed before it, as the window's logic works on
    // that view.
    std::unique_ptr<Login> login;
};

TEST_F(LoginWindowLogic, OpeningFetchesTheProductsAndFillsTheWindow) {
    // The list is made of name:code pairs split by commas. This one holds a doubled name, a pair
    // without a name and a pair without a code.
    web.answers["content=dynamic_product_list"] = "A:1,B:2,:9,C:,B:3\r\n";
    WriteBytes(InstallFile("NUVClientSetup.ini"),
               "[Entry]\r\nServiceType=2\r\nIsPPTP=3\r\nDynamicProductName=B\r\n");
    // Open is not used here, as it would clear the posts that the opening itself sends.
    CTarvoClientDlg& c = Start();
    trace.clear();
    web.posts.clear();
    Login window(c, loginView);
    window.OnInitDialog();

    for (const char* timer : {"timer.stop 1026", "timer.stop 1027", "timer.stop 1030"})
        EXPECT_TRUE(trace.contains(timer)) << timer;
    EXPECT_EQ(web.posts, QStringList{kAccountPath + " content=dynamic_product_list"});
    // Only the first line of the answer reaches the settings file: a line break would start
    // keys of its own there.
    EXPECT_EQ(Setting("DynamicProductList"), "A:1,B:2,:9,C:,B:3");
    EXPECT_EQ(loginView.tabs, (QStringList{"공지사항", "FAQ"}));
    EXPECT_EQ(loginView.currentTab, 0);
    ASSERT_EQ(loginView.panes.size(), 2);
    EXPECT_EQ(loginView.panes[0].url,
              QStringLiteral("http://%1/latestBoard.php?board_id=notice&cs=y").arg(webHost));
    EXPECT_TRUE(loginView.panes[0].headers.isEmpty());
    EXPECT_EQ(loginView.panes[1].url,
              QStringLiteral("https://%1/latestBoard.php?board_id=faq&cs=y").arg(webHost));
    EXPECT_EQ(loginView.panes[1].headers,
              QList<QByteArray>{"Content-Type: application/x-www-form-urlencoded"});
    EXPECT_TRUE(loginView.paneVisible.value(kNoticePane));
    EXPECT_FALSE(loginView.paneVisible.value(kFaqPane, true));

    EXPECT_EQ(loginView.items[kProductList], (QStringList{"고정IP", "유동IP"}));
    // The index is ServiceType minus one, so the 2 from the file selects the second entry.
    EXPECT_EQ(loginView.selection[kProductList], 1);
    // Items without a code are left out (a code without a name stays); the last "B" is the
    // saved product.
    EXPECT_EQ(loginView.items[kServerList], (QStringList{"A", "B", "", "B"}));
    EXPECT_EQ(loginView.selection[kServerList], 3);
    EXPECT_TRUE(loginView.enabled.value(kServerList));
    // The codes are kept by name, so the later "B:3" replaces "B:2". This agrees with the
    // selection above, which is also the last "B".
    EXPECT_EQ(c.DynamicProductCodes.value("B"), "3");
    EXPECT_TRUE(loginView.checked.value(kL2tpRadio));
    EXPECT_FALSE(loginView.checked.value(kPptpRadio));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(LoginWindowLogic, ABadLineAtOpeningIsReportedAndTheWindowStaysUsable) {
    line.close();  // nothing listens on the web host's port any more
    Build();
    trace.clear();
    WriteBytes(InstallFile("NUVClientSetup.ini"), "[Entry]\r\nServiceType=1\r\n");
    client->OnInitDialog(QString());
    web.posts.clear();
    prompt.shown.clear();
    Login window(*client, loginView);
    window.OnInitDialog();

    EXPECT_TRUE(web.posts.isEmpty());  // no product list without a line
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text,
              "인터넷회선이 안정적이지 못합니다.\n회선 상태를 점검후 재시도 하세요.");
    EXPECT_EQ(prompt.shown[0].caption, "안내메세지");
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
    EXPECT_TRUE(prompt.shown[0].systemModal);
    // The fixed-IP entry doesn't come from the web, so the list is filled even though no request
    // was sent.
    EXPECT_EQ(loginView.items[kServerList], QStringList{"고정IP 서버"});
}

TEST_F(LoginWindowLogic, ProductChangeRebuildsTheServerList) {
    CTarvoClientDlg& c = Open();
    EXPECT_EQ(loginView.items[kServerList], QStringList{"고정IP 서버"});
    EXPECT_EQ(loginView.selection[kServerList], 0);
    // Fixed IP has just one server entry, so there is nothing to choose and the list is disabled.
    EXPECT_FALSE(loginView.enabled.value(kServerList, true));

    // Dynamic IP without a product list: the list stays empty and the subscriber is told.
    loginView.SetCurSel(kProductList, 1);
    login->OnCommand(kProductList);
    EXPECT_EQ(c.ServiceType, 2);
    EXPECT_EQ(Setting("ServiceType"), "2");
    EXPECT_TRUE(loginView.items[kServerList].isEmpty());
    EXPECT_TRUE(loginView.enabled.value(kServerList));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "유동IP 상품을 가져오는데 실패했습니다.");
    EXPECT_EQ(prompt.shown[0].caption, "");  // the program's name
    for (int radio : {kPptpRadio, kOpenVpnRadio, kL2tpRadio})
        EXPECT_TRUE(loginView.enabled.value(radio));

    // The list is read from the file at each change; a saved name that is gone selects the first.
    IniFile(InstallFile("NUVClientSetup.ini"))
        .WriteString("Entry", "DynamicProductList", "X:7,Y:8");
    IniFile(InstallFile("NUVClientSetup.ini")).WriteString("Entry", "DynamicProductName", "Z");
    // The selection is still on dynamic IP, so this repeats the change and rebuilds the list from
    // the two values just written.
    login->OnCommand(kProductList);
    EXPECT_EQ(loginView.items[kServerList], (QStringList{"X", "Y"}));
    EXPECT_EQ(loginView.selection[kServerList], 0);
}

TEST_F(LoginWindowLogic, ProtocolAndSaveBoxWriteTheirSettings) {
    CTarvoClientDlg& c = Open();
    // Open starts with protocol 1, so beginning with 2 and ending with 1 makes every press a real
    // change: 1 to 2, 2 to 3, 3 to 1.
    const std::pair<int, const char*> radios[] = {
        {kOpenVpnRadio, "2"}, {kL2tpRadio, "3"}, {kPptpRadio, "1"}};
    for (const auto& [radio, value] : radios) {
        login->OnCommand(radio);
        EXPECT_EQ(c.Protocol, QString(value).toInt());
        EXPECT_EQ(Setting("IsPPTP"), value);
    }

    Type("kim", "pw");
    // A real check box has changed its state before its command arrives, so the fake's state is
    // set first.
    loginView.checked[kSaveBox] = true;
    login->OnCommand(kSaveBox);
    EXPECT_EQ(c.PharamSave, 1);
    EXPECT_EQ(Setting("ID"), "kim");
    // The password is read back through the client, because only the round trip matters here and
    // not the form it has in the file.
    const SavedLogin saved = c.LoadSavedLogin();
    EXPECT_EQ(saved.password, "pw");
}

TEST_F(LoginWindowLogic, FixedIpLoginHandsTheTunnelToTheMainWindow) {
    CTarvoClientDlg& c = Open();
    // Switched on by hand so that the check after the login means something: an id without "@"
    // must leave it on.
    c.IsAutoChange = true;
    // The server comes back as a name; the tunnel gets its address.
    AnswerFixedLogin("OK", "localhost");
    Type("kim", "pw");
    login->OnCommand(kLoginButton);

    EXPECT_EQ(web.posts, (QStringList{
                             kAccountPath + " content=current_version",
                             kAccountPath + " vodo_id=kim&vodo_password=pw&content=available_chk",
                             kAccountPath + " vodo_id=kim&content=get_parent_id",
                             kAccountPath + " vodo_id=kim&vodo_password=pw&content=goodserver",
                         }));
    EXPECT_TRUE(prompt.shown.empty()) << prompt.texts().join(u'\n').toStdString();
    EXPECT_EQ(c.account.UserId, "NUV@kim");
    EXPECT_EQ(c.account.Password, "pw");
    EXPECT_EQ(c.account.ParentId, "parent");
    // The address in use and the saved setting differ on purpose: the tunnel gets the resolved
    // address, while the file keeps the name the server sent.
    EXPECT_EQ(c.ServerAddress, "127.0.0.1");
    EXPECT_EQ(Setting("SERVER"), "localhost");
    EXPECT_EQ(c.link.ReconnectsLeft, 4);
    EXPECT_TRUE(c.IsAutoChange);
    EXPECT_EQ(view.texts.value(ids::kStatusText, "<unset>"), "");
    // The caption shows the id as typed, without the "NUV@" prefix that the account and the tunnel
    // use.
    EXPECT_EQ(view.caption, "누브존 - kim");
    // A fresh tunnel for the protocol, the guard in place (the tray says so until the tunnel
    // is up), connected, then the windows change places.
    EXPECT_EQ(trace, (Trace{"tunnel.destroy 1",
                            "tray.modify 202 누브존 서비스에 연결되어 있지 않습니다.\n인터넷 차단 중",
                            "tunnel.connect", "panes.destroy", "login.end", "window.show",
                            "window.center"}));
    auto* tunnel = dynamic_cast<RecordingTunnel*>(c.link.Tunnel.get());
    ASSERT_NE(tunnel, nullptr);
    EXPECT_EQ(tunnel->connectedWith, (QStringList{"NUV@kim", "pw", "127.0.0.1"}));
}

// Every road into a tunnel's Connect, each taken after a session that left an address in use,
// a row and a used-up budget behind. A new login starts over; the countdown's end spends one
// attempt and keeps waiting for the tunnel; the remote-access retry changes nothing at all.
TEST_F(LoginWindowLogic, EachRoadIntoConnectLeavesItsOwnFlagsAddressAndRows) {
    // Each row holds a way to reach Connect and the state expected right after it.
    const struct {
        const char* road;
        std::function<void(CTarvoClientDlg&)> take;
        int reconnectsLeft;
        bool loggingOut;
        bool reconnectPending;
        const char* currentIp;
        int rows;
    } cases[] = {
        {"login window",
         [this](CTarvoClientDlg& c) {
             // Both flags are raised first, so finding them false afterwards shows that the login
             // cleared them.
             c.link.StartReconnectCountdown();
             c.link.BeginLogout();
             AnswerFixedLogin("OK", "localhost");
             Type("kim", "pw");
             login->OnCommand(kLoginButton);
         },
         4, false, false, "", 0},  // the product's columns come anew, without rows
        {"automatic login",
         [this](CTarvoClientDlg& c) {
             c.link.StartReconnectCountdown();
             c.link.BeginLogout();
             AnswerFixedLogin("OK", "localhost");
             c.account.SetTyped("kim", "pw");
             c.AutoLogin();
         },
         4, false, false, "", 0},
        {"countdown's end",
         [](CTarvoClientDlg& c) {
             c.link.StartReconnectCountdown();
             // Plays the timer by hand, one tick for each second of the countdown. At least one
             // tick is needed to reach the end even when RedialSeconds is 0.
             for (int tick = 0; tick < std::max(1, c.RedialSeconds); ++tick)
                 c.OnTimer(ids::kReconnectCountdownTimer);
         },
         0, false, true, "", 0},
        {"remote-access retry",
         [this](CTarvoClientDlg& c) {
             c.link.MarkConnected();
             // The answer has to be queued before the event, because the box is shown and answered
             // inside the call.
             prompt.Answer(PromptAnswer::Cancel);  // the report's "try again"
             c.OnRasDialEvent(5, 691);
         },
         1, false, false, "1.2.3.4", 1},
    };
    for (const auto& road : cases) {
        SCOPED_TRACE(road.road);
        // Open replaces the client, so the window that works on the old one goes first.
        login.reset();
        CTarvoClientDlg& c = Open();
        // One attempt left makes the three outcomes distinct: 4 means refilled from RedialCount, 0
        // means one was spent and 1 means untouched. It has to follow Open, which starts a new
        // client.
        c.link.RestoreBudget(1);
        c.ips.IpList.InsertRow(0, "1.2.3.4");
        c.ips.SetCurrentIp("1.2.3.4");
        road.take(c);
        EXPECT_TRUE(trace.contains("tunnel.connect"));
        EXPECT_EQ(c.link.ReconnectsLeft, road.reconnectsLeft);
        EXPECT_EQ(c.link.LoggingOut, road.loggingOut);
        EXPECT_EQ(c.link.ReconnectPending, road.reconnectPending);
        EXPECT_EQ(c.ips.CurrentIP, road.currentIp);
        EXPECT_EQ(c.IpListRowCount(), road.rows);
    }
}

TEST_F(LoginWindowLogic, AnIdWithAnAtSignLogsInWholeAndStopsAutomaticChanges) {
    CTarvoClientDlg& c = Open("ServiceType=1\r\nIsPPTP=1\r\nIsAutoChange=1\r\n");
    // Makes sure the setting was taken over, so that the false further down can only come from the
    // login.
    ASSERT_TRUE(c.IsAutoChange);
    // "@", "&" and "=" are sent as %40, %26 and %3d. A bare "&" in the password would end the
    // field early and start another one. The parent id has no answer here, and the login still
    // succeeds.
    web.answers["vodo_id=sub%40parent&vodo_password=p%26w%3d&content=available_chk"] = "OK";
    web.answers["vodo_id=sub%40parent&vodo_password=p%26w%3d&content=goodserver"] = "127.0.0.1";
    Type("sub@parent", "p&w=");
    login->OnLogin();
    EXPECT_EQ(c.account.UserId, "NUV@sub@parent");
    EXPECT_FALSE(c.IsAutoChange);
    EXPECT_EQ(Setting("IsAutoChange"), "1");  // the setting itself is left alone
    EXPECT_EQ(view.caption, "누브존 - sub@parent");
    EXPECT_TRUE(trace.contains("login.end"));
}

TEST_F(LoginWindowLogic, DynamicLoginSendsTheChosenProductsCode) {
    // Has to be set before Open, because the list is fetched while the window opens.
    web.answers["content=dynamic_product_list"] = "일반:11,프리미엄:22";
    CTarvoClientDlg& c = Open("ServiceType=2\r\nIsPPTP=2\r\n");
    // Index 1 is the pair with the code 22, so the bodies below must carry dynamic=22.
    loginView.SetCurSel(kServerList, 1);
    // The window's own test takes any answer that contains "OK".
    web.answers["vodo_id=kim&vodo_password=pw&dynamic=22&content=available_chk"] = "dynamicOK ";
    web.answers["vodo_id=kim&vodo_password=pw&dynamic=22&content=goodserver"] = "127.0.0.1";
    Type("kim", "pw");
    login->OnLogin();

    EXPECT_TRUE(prompt.shown.empty()) << prompt.texts().join(u'\n').toStdString();
    EXPECT_EQ(c.DynamicProductName, "프리미엄");
    EXPECT_EQ(Setting("DynamicProductName"), "프리미엄");
    EXPECT_EQ(c.account.DynamicProductCode, "22");
    EXPECT_EQ(view.texts.value(ids::kDynamicProductText), "유동IP : 프리미엄");
    // The tunnel made at the start is dropped first; the 2 matches IsPPTP=2, as the 1 did in the
    // fixed-IP login.
    EXPECT_EQ(trace.first(), "tunnel.destroy 2");
    EXPECT_TRUE(trace.contains("login.end"));
}

// One way for a login to fail, with the box it must show. lastPost tells how far the attempt got:
// a missing id stops after the version check, a refusing tunnel only after the server request.
struct FailureRow {
    const char* name;
    QByteArray entries;  // [Entry] lines
    const char* id;
    const char* password;
    const char* account;  // answer of the account check
    const char* server;   // answer of the server request
    // 0 lets the tunnel start. Any other value is a refusal, which also changes the expected
    // buttons to OkCancel.
    int connectResult;
    const char* message;
    const char* caption;
    PromptIcon icon;
    const char* lastPost;  // content of the last request sent
};

TEST_F(LoginWindowLogic, EachFailureShowsItsMessageAndKeepsTheWindow) {
    // The rows follow the order of the login's steps, from the typed input to the tunnel. The
    // answer "ok" fails because the search for "OK" minds the case.
    const FailureRow rows[] = {
        {"empty id", "ServiceType=1\r\n", "", "pw", "OK", "127.0.0.1", 0, "아이디를 넣어주십시오.",
         "", PromptIcon::None, "content=current_version"},
        {"empty password", "ServiceType=1\r\n", "kim", "", "OK", "127.0.0.1", 0,
         "패스워드를 넣어주십시오.", "", PromptIcon::None, "content=current_version"},
        {"at sign with dynamic IP", "ServiceType=2\r\n", "a@b", "pw", "OK", "127.0.0.1", 0,
         "유동IP나 KT고정IP는 @없이 로그인해야 합니다.", "", PromptIcon::None,
         "content=current_version"},
        {"answer without OK", "ServiceType=1\r\n", "kim", "pw", "ok", "127.0.0.1", 0,
         "서버 HTTPS 통신에 문제가 있습니다.", "안내메세지", PromptIcon::Error,
         "content=available_chk"},
        {"empty answer", "ServiceType=1\r\n", "kim", "pw", "", "127.0.0.1", 0,
         "서버 HTTPS 통신에 문제가 있습니다.", "안내메세지", PromptIcon::Error,
         "content=available_chk"},
        {"no server", "ServiceType=1\r\n", "kim", "pw", "OK", "", 0,
         "서버 주소를 받아오지 못했습니다. 다시 시도해 주십시오.", "안내메세지", PromptIcon::Error,
         "content=goodserver"},
        {"server name does not resolve", "ServiceType=1\r\n", "kim", "pw", "OK",
         "tunnel.nuv.invalid", 0, "DNS 오류 입니다.", "안내메세지", PromptIcon::Error,
         "content=goodserver"},
        {"tunnel refuses to start", "ServiceType=1\r\nIsPPTP=1\r\n", "kim", "pw", "OK", "127.0.0.1",
         691, "691 : 인터넷회선이 안정적이지 못합니다. 로그인화면에서 회선점검이 가능합니다.",
         "안내메세지", PromptIcon::Error, "content=goodserver"},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        client.reset();
        login.reset();
        tunnelConnectResult = row.connectResult;
        Open(row.entries);
        // Leaves no answer of the previous row behind; the version request stays unanswered in
        // every row.
        web.answers.clear();
        web.answers["vodo_id=kim&vodo_password=pw&content=available_chk"] = row.account;
        web.answers["vodo_id=kim&content=get_parent_id"] = "parent";
        web.answers["vodo_id=kim&vodo_password=pw&content=goodserver"] = row.server;
        prompt.shown.clear();
        Type(QString::fromUtf8(row.id), QString::fromUtf8(row.password));
        login->OnLogin();

        // Only the first box is compared, so a further one would not fail the row. The assertion
        // guards the access to element 0.
        ASSERT_FALSE(prompt.shown.empty());
        EXPECT_EQ(prompt.shown[0].text, QString::fromUtf8(row.message));
        EXPECT_EQ(prompt.shown[0].caption, QString::fromUtf8(row.caption));
        EXPECT_EQ(prompt.shown[0].icon, row.icon);
        EXPECT_EQ(prompt.shown[0].buttons,
                  row.connectResult ? PromptButtons::OkCancel : PromptButtons::Ok);
        EXPECT_TRUE(web.posts.last().endsWith(row.lastPost)) << web.posts.last().toStdString();
        // A failed login neither ends its own window nor brings up the main one.
        EXPECT_FALSE(trace.contains("login.end"));
        EXPECT_FALSE(trace.contains("window.show"));
    }
}

TEST_F(LoginWindowLogic, DynamicIpWithoutProductsAsksForNoServer) {
    Open("ServiceType=2\r\n");
    // Without a product there is no code, so the field is sent with an empty value.
    web.answers["vodo_id=kim&vodo_password=pw&dynamic=&content=available_chk"] = "dynamicOK";
    prompt.shown.clear();
    Type("kim", "pw");
    login->OnLogin();
    // The account was accepted and the parent id asked for, but no server request follows. The
    // message is the same as for an empty server answer.
    EXPECT_EQ(web.posts.last(), kAccountPath + " vodo_id=kim&content=get_parent_id");
    EXPECT_EQ(prompt.texts(),
              QStringList{"서버 주소를 받아오지 못했습니다. 다시 시도해 주십시오."});
}

// An account answer that refuses the login, with the box it leads to. YesNo marks the refusals
// that offer a next step, such as extending the service or ending the old connection.
struct RefusalRow {
    const char* answer;
    const char* message;
    PromptButtons buttons;
};

TEST_F(LoginWindowLogic, RefusalsOfTheAccountAreReportedAndStopTheAttempt) {
    const RefusalRow rows[] = {
        {"NO_EXIST_ID", "입력하신 아이디 혹은 패스워드가 틀렸습니다. 다시 로그인 해 주십시오.",
         PromptButtons::Ok},
        {"NOT_CORRECT_PASSWORD",
         "입력하신 아이디 혹은 패스워드가 틀렸습니다. 다시 로그인 해 주십시오.", PromptButtons::Ok},
        {"NO_IP", "서비스 사용기간이 만료되었습니다. 연장하시겠습니까?", PromptButtons::YesNo},
        {"DYNAMIC_NO_IP", "서비스 사용기간이 만료되었습니다. 연장하시겠습니까?",
         PromptButtons::YesNo},
        {"PREMIUM_NO_IP", "KT고정IP 서비스 사용기간이 만료되었습니다. 연장하시겠습니까?",
         PromptButtons::YesNo},
        {"ALEADY_USE_IP", "현재 사용중인 IP의 아이디 입니다.", PromptButtons::Ok},
        {"ALEADY_LOGGED_IN:sid=7",
         "이미 연결되어 있거나 기존 연결이 종료되지 않았습니다. 강제종료 후 다시 접속 "
         "하시겠습니까?",
         PromptButtons::YesNo},
        {"DYNAMIC_ALEADY_LOGGED_IN",
         "이미 유동IP로 로그인되어 있습니다. 강제종료 후 다시 접속 하시겠습니까?",
         PromptButtons::YesNo},
    };
    // Opened once for all rows: the window has to stay usable after each refusal.
    Open();
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.answer);
        AnswerFixedLogin(row.answer, "127.0.0.1");
        prompt.shown.clear();
        web.posts.clear();
        trace.clear();
        // Queued before the login because the box is answered inside OnLogin. No declines the
        // offered step, which is why the trace must stay empty below.
        prompt.Answer(row.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok);
        Type("kim", "pw");
        login->OnLogin();

        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].text, QString::fromUtf8(row.message));
        EXPECT_EQ(prompt.shown[0].caption, "안내메세지");
        EXPECT_EQ(prompt.shown[0].buttons, row.buttons);
        EXPECT_TRUE(web.posts.last().endsWith("content=available_chk"));
        EXPECT_TRUE(trace.isEmpty()) << trace.join(u'\n').toStdString();
        // The service hears of the refusal by its code, without the extra text.
        const auto datagrams = ReceivedReports();
        // Exactly one report is expected in each round, so the ones read in earlier rounds must
        // not come back.
        ASSERT_EQ(datagrams.size(), 1);
        // The code is the part before the first colon: "ALEADY_LOGGED_IN:sid=7" is reported as
        // "ALEADY_LOGGED_IN", and an answer without a colon goes out whole. The id is reported
        // without the "NUV@" prefix.
        EXPECT_EQ(datagrams[0],
                  BuildFailureDatagram(0, "kim", QString(row.answer).section(u':', 0, 0)));
    }
}

TEST_F(LoginWindowLogic, TheVersionCheckRunsOnEveryPressAndCanEndTheWindow) {
    Open();
    // With an empty id each press stops right after the version check, so two presses must leave
    // exactly two posts.
    Type("", "");
    login->OnLogin();
    login->OnLogin();
    EXPECT_EQ(web.posts, QStringList(2, kAccountPath + " content=current_version"));

    // A newer version hands over to the updater: the window ends and nothing else is sent.
    web.answers["content=current_version"] = "9.0";
    web.posts.clear();
    // The answers for a complete login are ready, so the single post below shows that the login
    // was cut short and not that an answer was lacking.
    AnswerFixedLogin("OK", "127.0.0.1");
    Type("kim", "pw");
    login->OnLogin();
    EXPECT_EQ(web.posts, QStringList{kAccountPath + " content=current_version"});
    // The entry is compared whole. Its trailing space is where arguments would follow, so the
    // updater is started without any.
    EXPECT_TRUE(trace.contains(QStringLiteral("start %1 ").arg(InstallFile("NuvUpdate"))));
    EXPECT_TRUE(trace.contains("login.end"));
    EXPECT_FALSE(trace.contains("tunnel.connect"));
}

TEST_F(LoginWindowLogic, CancelEndsTheProgramOnlyWhenConfirmed) {
    Open();
    prompt.Answer(PromptAnswer::No);
    login->OnCancel();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "누브존 서비스를 종료합니다.");
    EXPECT_EQ(prompt.shown[0].caption, "누브존-종료");
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::YesNo);
    EXPECT_TRUE(prompt.shown[0].systemModal);
    // Runs anything that was posted. Without this the empty trace would not show that No left the
    // program alone, since the end of the program is posted and not called directly.
    QCoreApplication::processEvents();
    EXPECT_TRUE(trace.isEmpty());

    prompt.Answer(PromptAnswer::Yes);
    login->OnCancel();
    // Compared before events are processed, so only the end of the login window may be there yet.
    EXPECT_EQ(trace, (Trace{"panes.destroy", "login.end"}));
    // The end of the program is posted: it runs after the window's modal run returned.
    QCoreApplication::processEvents();
    EXPECT_EQ(trace.last(), "window.close");
    EXPECT_TRUE(trace.contains("tray.remove"));
}

TEST_F(LoginWindowLogic, TabsSwapThePanes) {
    Open();
    // The change comes as two calls: the first hides the pane of the tab being left, the second
    // shows the pane of the tab that is then current.
    login->OnTabSelChanging();
    EXPECT_FALSE(loginView.paneVisible.value(kNoticePane));
    // The tab control itself moves on between the two calls, so the test sets the new index here.
    loginView.currentTab = 1;
    login->OnTabSelChanged();
    EXPECT_TRUE(loginView.paneVisible.value(kFaqPane));
}

TEST_F(LoginWindowLogic, LineCheckTellsHowTheLineIs) {
    Open();
    login->OnCommand(kLineCheckButton);
    // The second check must find the closed port, so it has to connect again and not rely on the
    // first result.
    line.close();
    login->OnCommand(kLineCheckButton);
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].text, "인터넷 회선 상태가 양호합니다. 로그인 하세요.");
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::None);
    EXPECT_EQ(prompt.shown[0].caption, "안내메세지");
    EXPECT_EQ(prompt.shown[1].text,
              "인터넷회선이 안정적이지 못합니다.\n회선 상태를 점검후 재시도 하세요.");
    EXPECT_EQ(prompt.shown[1].icon, PromptIcon::Error);
}

TEST_F(LoginWindowLogic, PageButtonsOpenTheSitesPagesAndTheOptionsWindow) {
    NoCommands runner;
    WebPages webPages("web.example", launcher, runner);
    // Has to be set before Open, as does optionsWindows below, so that the client started there
    // gets them.
    pages = &webPages;
    struct : OptionsWindowHost {
        void Run() override { (*trace) << "options.run"; }
        Trace* trace;
    } optionsHost;
    optionsHost.trace = &trace;
    optionsWindows = &optionsHost;
    Open();
    login->OnCommand(kRegisterButton);
    login->OnCommand(kHelpBoardButton);
    login->OnCommand(kLostPasswordButton);
    login->OnCommand(kOptionsButton);
    EXPECT_EQ(trace, (Trace{
                         "start xdg-open https://web.example/service/vodo/vodo_register.php?sn=1",
                         "start xdg-open https://web.example/bbs/board.php?bo_table=faq&sn=5",
                         "start xdg-open https://web.example/service/vodo/vodo_password_lost.php",
                         "options.run",
                     }));
    // The client works with webPages and optionsHost, which are locals of this test. It has to go
    // before they do, and the fixture would destroy it only later.
    client.reset();
}

// The same road over real HTTPS: the bodies are checked as they arrive on the wire.
class LoginOverHttps : public LoginWindowLogic {
protected:
    LoginOverHttps() : poster(stand.host(), stand.caFile(), prompt, StatusRule::BodyOf200Only) {
        webHost = stand.host();
        webApi = &poster;
    }

    // A rule answers only a request with exactly this body. times limits how often it does so, and
    // the default 0 sets no limit.
    void Rule(const char* body, const char* answer, int times = 0) {
        stand.Add(
            {.path = kAccountPath, .body = QByteArray(body), .answer = answer, .times = times});
    }

    // Joins target and body in the order of arrival. The bytes are not decoded, so a change in the
    // escaping shows up as a difference.
    QList<QByteArray> Bodies() const {
        QList<QByteArray> bodies;
        for (const auto& request : stand.Requests()) bodies << request.target + ' ' + request.body;
        return bodies;
    }

    // Declared before poster, whose constructor needs its host and CA file.
    WebStandIn stand;
    CurlFormPoster poster;
};

TEST_F(LoginOverHttps, SuccessRoadSendsExactBodies) {
    ASSERT_TRUE(stand.running());
    // Opening the window asks for the product list even with fixed IP, so that request gets an
    // answer too.
    Rule("content=dynamic_product_list", "");
    Open();
    stand.ClearRequests();
    // The id is one Korean letter, sent as its three UTF-8 bytes ed 99 8d. The space becomes %20
    // and the plus %2b, because a bare "+" in a form body would be read as a space.
    Rule("vodo_id=%ed%99%8d&vodo_password=a%20b%2bc&content=available_chk", "OK");
    Rule("vodo_id=%ed%99%8d&content=get_parent_id", "parent");
    Rule("vodo_id=%ed%99%8d&vodo_password=a%20b%2bc&content=goodserver", "127.0.0.1");
    Type("홍", "a b+c");
    login->OnLogin();

    EXPECT_EQ(Bodies(),
              (QList<QByteArray>{
                  "/service/vodo/vodo_cs_contents.php content=current_version",
                  "/service/vodo/vodo_cs_contents.php "
                  "vodo_id=%ed%99%8d&vodo_password=a%20b%2bc&content=available_chk",
                  "/service/vodo/vodo_cs_contents.php vodo_id=%ed%99%8d&content=get_parent_id",
                  "/service/vodo/vodo_cs_contents.php "
                  "vodo_id=%ed%99%8d&vodo_password=a%20b%2bc&content=goodserver",
              }));
    // The account holds the letter itself; the escaping exists only on the wire.
    EXPECT_EQ(client->account.UserId, "NUV@홍");
    EXPECT_EQ(client->account.ParentId, "parent");
    EXPECT_TRUE(trace.contains("login.end"));
}

TEST_F(LoginOverHttps, AnEndedOldConnectionRunsTheWholeLoginAgain) {
    ASSERT_TRUE(stand.running());
    Open();
    stand.ClearRequests();
    // Both rules match the same body, so their order matters: this one answers once, and the
    // second attempt then falls through to the "OK" below.
    Rule("vodo_id=kim&vodo_password=pw&content=available_chk", "ALEADY_LOGGED_IN:sid=7", 1);
    Rule("vodo_id=kim&vodo_password=pw&content=available_chk", "OK");
    // What follows the colon in the refusal, "sid=7", has to come back at the end of this body.
    stand.Add({.path = "/service/vodo/kill_loggedin.php",
               .body = QByteArray("vodo_id=kim&vodo_password=pw&sid=7"),
               .answer = "SUCCESS"});
    Rule("vodo_id=kim&content=get_parent_id", "parent");
    Rule("vodo_id=kim&vodo_password=pw&content=goodserver", "127.0.0.1");
    Type("kim", "pw");
    prompt.Answer(PromptAnswer::Yes);
    login->OnLogin();

    // After the old connection is ended the login starts over from the version check, so the first
    // two posts appear a second time after the request to end it.
    EXPECT_EQ(
        Bodies(),
        (QList<QByteArray>{
            "/service/vodo/vodo_cs_contents.php content=current_version",
            "/service/vodo/vodo_cs_contents.php vodo_id=kim&vodo_password=pw&content=available_chk",
            "/service/vodo/kill_loggedin.php vodo_id=kim&vodo_password=pw&sid=7",
            "/service/vodo/vodo_cs_contents.php content=current_version",
            "/service/vodo/vodo_cs_contents.php vodo_id=kim&vodo_password=pw&content=available_chk",
            "/service/vodo/vodo_cs_contents.php vodo_id=kim&content=get_parent_id",
            "/service/vodo/vodo_cs_contents.php vodo_id=kim&vodo_password=pw&content=goodserver",
        }));
    // A single box in all: the second attempt asks nothing.
    EXPECT_EQ(prompt.texts(), QStringList{"이미 연결되어 있거나 기존 연결이 종료되지 않았습니다. "
                                          "강제종료 후 다시 접속 하시겠습니까?"});
    EXPECT_TRUE(trace.contains("pump 1000"));
    EXPECT_TRUE(trace.contains("login.end"));
    EXPECT_EQ(client->account.UserId, "NUV@kim");
}

TEST_F(LoginOverHttps, WithoutExtraTextTheEndRequestEndsInAnAmpersand) {
    ASSERT_TRUE(stand.running());
    Open();
    stand.ClearRequests();
    // Without a colon there is no extra text, yet the separator in front of it is still sent.
    Rule("vodo_id=kim&vodo_password=pw&content=available_chk", "ALEADY_LOGGED_IN");
    // This rule names no body, so the body is checked on the recorded request instead.
    stand.Add({.path = "/service/vodo/kill_loggedin.php", .answer = "FAIL"});
    Type("kim", "pw");
    prompt.Answer(PromptAnswer::Yes);
    login->OnLogin();
    const auto requests = stand.Requests();
    // The version check, the account check and the request to end the connection. After "FAIL" the
    // login is not tried again.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].target, "/service/vodo/kill_loggedin.php");
    EXPECT_EQ(requests[2].body, "vodo_id=kim&vodo_password=pw&");
    // The last box, because the question about ending the old connection was shown before it.
    EXPECT_EQ(prompt.texts().last(), "기존 연결을 종료하는데 실패하였습니다.");
    EXPECT_FALSE(trace.contains("login.end"));
}

}  // namespace
}  // namespace nuv::test
