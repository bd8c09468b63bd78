// The client on the desktop, with mock desktop services on a bus of the test's own: the IP
// switch hot key through the global-shortcuts portal, the options window where no hot key can
// work, and the notifications of what happens to the connection.
#include <QRandomGenerator>

#include "ClientFixture.h"
#include "FakeOptionView.h"
#include "app/CManageOption.h"
#include "app/DesktopHotKeys.h"
#include "app/EventNotices.h"
#include "platform/DesktopNotifications.h"
#include "platform/GlobalShortcutsPortal.h"
#include "support/PrivateDesktopBus.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;
using control::ClientEventKind;
using namespace option_ids;

// A Wayland session's key grab: never the way to a global key.
class NoKeyGrab final : public HotKeyService {
public:
    int AddAtom(const QString&) override { return 0xC001; }
    bool Register(int, int) override {
        // Counted although it fails, so a test can show that the grab was never asked.
        ++registrations;
        return false;
    }
    void Unregister(int) override {}
    bool IsSupported() override { return false; }
    int registrations = 0;
};

class TunnelAt final : public VPN {
public:
    void Stop() override {}
    int Connect(TunnelEvents*, const QString&, const QString&, const QString&) override {
        return 0;
    }
    void Disconnect() override {}
    QString GetTunnelAddress() override { return QStringLiteral("10.8.0.6"); }
    QString GetStatisticsText() override { return {}; }
};

class DesktopIntegration : public ClientFixture {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without a usable bus
        // reports a skip with its reason and not a failure.
        if (!bus.ready()) GTEST_SKIP() << bus.whyNot().toStdString();
    }

    // The hot key of a Wayland session, through the portal on the test's bus.
    void UseThePortal() {
        portal = std::make_unique<GlobalShortcutsPortal>(bus.Connection(), "nuvclient");
        // Call this before Start, since Build copies hotKeyService. The callbacks look up client
        // when they fire, so it may still be null here.
        desktopKeys = std::make_unique<DesktopHotKeys>(
            grab, portal.get(), true, [this](int id) { client->OnHotKey(id); },
            [this] { client->OnHotKeyRefused(); });
        hotKeyService = desktopKeys.get();
    }

    // A new options window over the client; whether it shows the command to bind.
    bool OptionsShowTheCommand() {
        FakeOptionView optionView(trace);
        CManageOption options(*client, optionView);
        options.OnInitDialog();
        // The command text is filled in whether or not it is shown; only its visibility depends on
        // the hot key's support.
        EXPECT_TRUE(optionView.texts.value(kHotKeyCommandText).contains("nuvclient switch"));
        return optionView.shown.value(kHotKeyCommandText);
    }

    PrivateDesktopBus bus;
    NoKeyGrab grab;
    std::unique_ptr<GlobalShortcutsPortal> portal;
    std::unique_ptr<DesktopHotKeys> desktopKeys;
};

// Runs the whole path of a press: portal signal, hot key handler, change request to the session
// server, and the answer that moves CurrentIP.
TEST_F(DesktopIntegration, APortalPressSwitchesToTheNextAddressOnce) {
    ASSERT_TRUE(bus.StartShortcutsPortal());
    UseThePortal();
    // The server's port is fixed, so the random loopback address is what keeps runs side by side
    // from meeting on one endpoint. The upper bounds are exclusive: the last part runs from 1 to
    // 254.
    const QString host = QStringLiteral("127.%1.%2.%3")
                             .arg(QRandomGenerator::global()->bounded(1, 255))
                             .arg(QRandomGenerator::global()->bounded(0, 256))
                             .arg(QRandomGenerator::global()->bounded(1, 255));
    const QJsonArray script{
        QJsonObject{{"expect", "login"},
                    {"parent_id", "P1"},
                    {"user_id", "NUV@kim"},
                    {"address", "10.8.0.6"},
                    {"name", "PC-7"},
                    {"tunneled", 0},
                    {"dynamic", 0}},
        S::SendType(7),
        S::Expect("list"),
        S::Send({{"type", 10},
                 {"fixed", QJsonArray{QJsonObject{{"ip", "10.0.0.1"}, {"state", 1}},
                                      QJsonObject{{"ip", "10.0.0.2"}, {"state", 1}}}}}),
        QJsonObject{{"expect", "change"}, {"address", "10.0.0.1"}},
        S::Expect("reported"),
        S::Send({{"type", 12}, {"address", "10.0.0.1"}}),
        QJsonObject{{"expect", "change"}, {"address", "10.0.0.2"}},
        S::Send({{"type", 12}, {"address", "10.0.0.2"}}),
    };
    SessionStandIn server(QJsonObject{{"connections", QJsonObject{{"1", script}}}}, host, 10010);
    ASSERT_TRUE(server.ready());
    WriteBytes(InstallFile("NUVClientSetup.ini"),
               "[Option]\r\nUseHotKey=1\r\nHotKey=75\r\n[Entry]\r\nServiceType=1\r\n");
    WriteBytes(InstallFile("CheckedIP"), FromHex("0a000001 0a000002"));

    CTarvoClientDlg& c = Start();
    // Binding takes several messages over the bus, so it isn't complete when Start returns. A
    // press sent earlier could be lost.
    ASSERT_TRUE(ProcessEventsUntil([&] { return portal->IsBound(); }));
    EXPECT_EQ(bus.PortalCalls().last(), "BindShortcuts True switch-ip 누브존 IP전환 ALT+k");
    EXPECT_EQ(grab.registrations, 0);  // a Wayland session asks no X11 grab

    // Sets by hand what a login and a tunnel would have left, and must do so before the session
    // client starts. The account, computer name and tunnel address have to match the script's
    // login entry.
    c.link.MarkConnected();
    c.ServerAddress = host;
    c.account.SetParent("P1");
    c.account.SetTyped("NUV@kim", c.account.Password);
    c.ComputerName = "PC-7";
    c.Protocol = 2;
    c.link.SetTunnel(std::make_unique<TunnelAt>());
    c.StartSessionClient();
    // The first switch must be confirmed before the press, or the next address would be chosen
    // from a state that is still changing.
    ASSERT_TRUE(ProcessEventsUntil([&] { return c.ips.CurrentIP == "10.0.0.1"; }));

    bus.Press("switch-ip");
    ASSERT_TRUE(ProcessEventsUntil([&] { return c.ips.CurrentIP == "10.0.0.2"; }));
    // Frames of type 3 are the change requests. A count of 2 shows that the press asked for one
    // switch, not several.
    EXPECT_EQ(server.FrameTypes(1).count(3), 2);  // the first switch and the press's one
    EXPECT_TRUE(server.FailedChecks().isEmpty()) << server.FailedChecks().join('\n').toStdString();
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_FALSE(OptionsShowTheCommand());
}

// The bus runs, but no portal is on it, so registration fails during Start itself and the message
// is there without waiting.
TEST_F(DesktopIntegration, WithoutAPortalTheHotKeyFailsAndTheOptionsShowTheCommand) {
    UseThePortal();  // nothing answers on the bus
    WriteBytes(InstallFile("NUVClientSetup.ini"), "[Option]\r\nUseHotKey=1\r\nHotKey=75\r\n");
    CTarvoClientDlg& c = Start();
    EXPECT_EQ(prompt.texts(), QStringList{"핫키 등록 실패!"});
    EXPECT_TRUE(OptionsShowTheCommand());

    // A portal that came since takes the hot key at the next registration.
    ASSERT_TRUE(bus.StartShortcutsPortal());
    // Support is found out anew here, with the same DesktopHotKeys object. The command disappears
    // at once, while the binding itself completes later and has to be waited for.
    c.ReRegisterHotKey();
    EXPECT_FALSE(OptionsShowTheCommand());
    EXPECT_TRUE(ProcessEventsUntil([&] { return portal->IsBound(); }));
}

// Here the portal is available and takes the request, so registration looks successful at first.
// The refusal arrives later through OnHotKeyRefused and must end in the same message and the same
// options display as an immediate failure.
TEST_F(DesktopIntegration, AShortcutRefusedInThePortalsDialogIsAFailedRegistration) {
    ASSERT_TRUE(bus.StartShortcutsPortal({{"refuse", true}}));
    UseThePortal();
    WriteBytes(InstallFile("NUVClientSetup.ini"), "[Option]\r\nUseHotKey=1\r\nHotKey=75\r\n");
    Start();
    // The message depends on the portal's answer, so events have to run until it appears.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !prompt.texts().isEmpty(); }));
    EXPECT_EQ(prompt.texts(), QStringList{"핫키 등록 실패!"});
    EXPECT_TRUE(OptionsShowTheCommand());
}

TEST_F(DesktopIntegration, EachEventIsOneNotificationReplacedInPlaceAndNoneWhenTurnedOff) {
    ASSERT_TRUE(bus.StartNotificationService());
    // Notifications start turned off, so the first event below tests the silent case before the
    // options window changes the setting.
    WriteBytes(InstallFile("NUVClientSetup.ini"), "[Option]\r\nRedialSeconds=30\r\nNotify=0\r\n");
    CTarvoClientDlg& c = Start();
    DesktopNotifications notifications(bus.Connection(), "누브존", "nuvclient");
    // The setting is read through the callback and not copied, so saving the options takes effect
    // on this same object.
    EventNotices notices(c.eventFeed, notifications, [&c] { return c.Notify != 0; });
    const auto publish = [&](ClientEventKind kind, const QString& address = {},
                             const QString& text = {}) {
        c.eventFeed.Publish({kind, address, text, 0});
    };
    // Turns the recorded calls into "replaced id title: body". In the desktop notification call,
    // argument 1 is the id to replace, 3 the title and 4 the body.
    const auto calls = [&] {
        QStringList shown;
        for (const QVariantList& call : bus.NotifyCalls())
            shown << QStringLiteral("%1 %2: %3")
                         .arg(call.value(1).toUInt())
                         .arg(call.value(3).toString(), call.value(4).toString());
        return shown;
    };

    // Turned off: nothing. The options window turns them on.
    publish(ClientEventKind::Switched, "10.0.0.9");
    FakeOptionView optionView(trace);
    CManageOption options(c, optionView);
    options.OnInitDialog();
    EXPECT_FALSE(optionView.checked.value(kNotifyBox));
    optionView.checked[kNotifyBox] = true;
    // Ticking the box changes only the view; the save button carries the value over to the client.
    options.OnCommand(kSaveButton);
    ASSERT_EQ(c.Notify, 1);

    // A null in the last column marks an event that must stay silent. LoggedOut appears twice
    // because its text decides: without one it is silent, with one the text becomes the body.
    const struct {
        ClientEventKind kind;
        const char* address;
        const char* text;
        const char* shown;  // none: not one for the subscriber
    } events[] = {
        {ClientEventKind::Switched, "10.0.0.2", "", "IP변경 완료: 현재 IP : 10.0.0.2"},
        {ClientEventKind::IpFreed, "10.0.0.3", "", nullptr},
        {ClientEventKind::SwitchFailed, "", "아이피 적용에 실패하였습니다.",
         "IP변경 실패: 아이피 적용에 실패하였습니다."},
        {ClientEventKind::TunnelLost, "", "", "연결 끊김: 누브존 서비스가 끊어졌습니다."},
        {ClientEventKind::Reconnecting, "", "", "다시 연결 중: 잠시 후에 다시 접속을 시도 합니다."},
        {ClientEventKind::Reconnected, "", "", "다시 연결됨: 누브존 서비스에 다시 연결되었습니다."},
        {ClientEventKind::NoAnswer, "", "서버의 응답이 없어 다시 연결합니다.", nullptr},
        {ClientEventKind::LoggedOut, "", "", nullptr},
        {ClientEventKind::LoggedOut, "", "다른 PC에서 로그인하여 접속을 종료합니다.",
         "로그아웃 되었습니다: 다른 PC에서 로그인하여 접속을 종료합니다."},
    };
    QStringList expected;
    for (const auto& event : events) {
        publish(event.kind, event.address, event.text);
        if (!event.shown) continue;
        // The first notice replaces nothing and carries id 0; later ones carry 1, the id of that
        // first notice. So Switched gives a line starting with 0 and SwitchFailed one starting
        // with 1.
        expected << QStringLiteral("%1 %2").arg(expected.isEmpty() ? 0 : 1).arg(event.shown);
        // Waits for each notice before publishing the next event, so the calls can be compared in
        // order.
        ASSERT_TRUE(ProcessEventsUntil([&] { return calls().size() == expected.size(); }))
            << calls().join(u'|').toStdString();
    }
    // Events without a notice sent none: each shown one is the next call, so one sent for them
    // would stand in its place.
    EXPECT_EQ(calls(), expected);
}

}  // namespace
}  // namespace nuv::test
