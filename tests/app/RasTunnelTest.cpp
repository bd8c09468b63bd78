// The main window with a real remote-access tunnel: PptpClient on the pppd layer, dialling
// the stand-in pppd (tests/standins/fake_pppd.py), whose progress arrives as queued
// RasDialEvent calls.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "platform/TextCodec.h"
#include "tunnel/PppdRasLayer.h"
#include "tunnel/PptpClient.h"

namespace nuv::test {
namespace {

// Runs the Qt event loop until done() holds or limitMs has passed. The dial reports through queued
// calls, so a plain sleep would keep the awaited step from being delivered.
template <typename Pred>
bool WaitFor(Pred done, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // done() is asked once more, so a condition met by the last batch of events counts even when
    // the time has just run out.
    return done();
}

class RasTunnelTest : public ClientFixture {
protected:
    RasTunnelTest() {
        // Only the path is fixed here; StartWithRasTunnel writes the file before a test dials. The
        // variable belongs to the whole process, which is why the destructor unsets it.
        qputenv("FAKE_PPPD_SCRIPT", QFile::encodeName(work.file(QStringLiteral("script"))));
        PppdPrograms programs;
        programs.pppd = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_pppd.py");
        programs.runtimeFolder = work.file(QStringLiteral("run"));
        programs.netClassFolder = work.file(QStringLiteral("net"));
        programs.hangUpKillMs = 300;
        layer = std::make_unique<PppdRasLayer>(programs);
    }
    // The tunnel inside the client holds plain pointers to layer and tunnelPump. Members of this
    // class die before those of ClientFixture, so the client has to be released here by hand, and
    // the layer only after it.
    ~RasTunnelTest() override {
        client.reset();
        layer.reset();
        qunsetenv("FAKE_PPPD_SCRIPT");
    }

    // The started main window, with the remote-access tunnel of a PPTP login in place.
    CTarvoClientDlg& StartWithRasTunnel(const char* script) {
        WriteBytes(work.file(QStringLiteral("script")), script);
        CTarvoClientDlg& c = Start();
        c.Protocol = 1;
        // Set after Start(), so this tunnel takes the place of the one start-up created. The
        // fixture keeps owning the layer, the pump and the prompt.
        c.link.SetTunnel(std::make_unique<PptpClient>(
            1, PptpSetup{layer.get(), &tunnelPump, &prompt, home.path(), QString()}));
        c.account.SetTyped(QStringLiteral("kim"), QStringLiteral("pw"));
        c.ServerAddress = QStringLiteral("203.0.113.7");
        // Start-up itself ends with login.run in the trace. Left there, it would satisfy the wait
        // of the failure test before anything was dialled.
        trace.clear();
        return c;
    }
    int ActiveConnections() {
        QList<RasConnInfo> active;
        // Starts at -1 so that an enumeration that fails without setting the count cannot pass for
        // zero connections.
        int count = -1;
        layer->EnumConnections(20, &active, &count);
        return count;
    }

    TempFolder work;
    EventLoopPump tunnelPump;
    std::unique_ptr<PppdRasLayer> layer;
};

TEST_F(RasTunnelTest, SuccessfulDialReachesTunnelUp) {
    CTarvoClientDlg& c = StartWithRasTunnel(
        "say Using interface ppp0\n"
        "say Connect: ppp0 <--> /dev/pts/3\n"
        "say CHAP authentication succeeded\n"
        "say local  IP address 10.0.0.5\n"
        "say remote IP address 10.0.0.1\n"
        "hold\n");
    // A return of 0 says only that the dial began; the outcome comes later through events, hence
    // the wait that follows.
    ASSERT_EQ(c.link.Tunnel->Connect(&c, c.account.UserId, c.account.Password, c.ServerAddress), 0);
    ASSERT_TRUE(WaitFor([&] { return c.link.TunnelConnected; }));
    EXPECT_EQ(view.texts.value(ids::kStatusText), QStringLiteral("VPN터널이 연결되었습니다."));
    EXPECT_TRUE(trace.contains("timer.start 1026 1000")) << trace.join('\n').toStdString();
    EXPECT_TRUE(AnsiToWide(TodaysLog()).contains(QStringLiteral("VPN터널이 연결됨")));
    EXPECT_EQ(c.link.Tunnel->GetTunnelAddress(), "10.0.0.5");

    c.link.Tunnel->Disconnect();
    // Asked without pumping events first: the connection must be off the list by the time
    // Disconnect returns.
    EXPECT_EQ(ActiveConnections(), 0);
}

TEST_F(RasTunnelTest, AuthenticationFailureGoesToTheFailureReportAndTheLoginWindow) {
    CTarvoClientDlg& c = StartWithRasTunnel(
        "say Connect: ppp0 <--> /dev/pts/3\n"
        "say MS-CHAP authentication failed: E=691 Authentication failure\n"
        "exit 19\n");
    // The refused login is no error of Connect either: it returns 0 here too, and 691 follows as
    // an event.
    ASSERT_EQ(c.link.Tunnel->Connect(&c, c.account.UserId, c.account.Password, c.ServerAddress), 0);
    // The report shows the message of 691; no repeat, so the main window hides and the login
    // window opens.
    ASSERT_TRUE(WaitFor([&] { return trace.contains("login.run"); }))
        << trace.join('\n').toStdString();
    EXPECT_LT(trace.indexOf("window.hide"), trace.indexOf("login.run"));
    ASSERT_FALSE(prompt.shown.empty());
    EXPECT_TRUE(prompt.shown.front().text.startsWith(QStringLiteral("691 : ")))
        << prompt.shown.front().text.toStdString();
    EXPECT_FALSE(c.link.TunnelConnected);
    // The error text is only for an attempt of the reconnection countdown.
    EXPECT_NE(view.texts.value(ids::kStatusText), QStringLiteral("에러(691): 연결실패.."));
    EXPECT_EQ(ActiveConnections(), 0);
}

}  // namespace
}  // namespace nuv::test
