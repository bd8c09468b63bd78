// The remote-access link watcher as the main window runs it: started when the tunnel comes up,
// its notice handled on the main window's thread, silent after a logout.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <mutex>
#include <vector>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "platform/MessagePump.h"
#include "platform/TextCodec.h"
#include "tunnel/PptpClient.h"

namespace nuv::test {
namespace {

// One dialled connection (handle 77) that the test can drop; safe from the watcher's thread.
class DroppableRasLayer final : public RasLayer {
public:
    int SetEntryProperties(const QString&, const QString&, const RasEntry&) override { return 0; }
    int SetCredentials(const QString&, const QString&, const RasCredentials&) override { return 0; }
    int Dial(const QString&, const RasDialParams&, RasDialNotifier, RasHandle* handle) override {
        std::lock_guard lock(mutex_);
        dialled_ = true;
        gone_ = false;
        events_.clear();
        *handle = 77;
        return 0;
    }
    int GetConnectStatus(RasHandle handle, RasConnStatus* status) override {
        std::lock_guard lock(mutex_);
        if (handle != 77 || !dialled_ || gone_) return ras::kErrorInvalidHandle;
        status->state = ras::kConnected;
        return 0;
    }
    int HangUp(RasHandle) override {
        Drop();
        return 0;
    }
    int EnumConnections(int, QList<RasConnInfo>* out, int* count) override {
        std::lock_guard lock(mutex_);
        out->clear();
        if (dialled_ && !gone_) out->append({77, QStringLiteral("NUV"), QString()});
        *count = int(out->size());
        ++enumerations_;
        return 0;
    }
    int GetProjectionIp(RasHandle, QString* address) override {
        *address = QStringLiteral("10.0.0.5");
        return 0;
    }
    int GetConnectionStatistics(RasHandle, RasStats*) override { return 0; }
    int ConnectionNotification(RasHandle, std::shared_ptr<RasNotificationEvent> event) override {
        std::lock_guard lock(mutex_);
        ++requests_;
        if (gone_) event->Set();
        events_.push_back(std::move(event));
        return 0;
    }

    // The link goes away: every notification requested so far is signalled.
    void Drop() {
        std::lock_guard lock(mutex_);
        gone_ = true;
        for (const auto& event : events_) event->Set();
    }
    // Signals the notifications again, as a second disconnection notice would.
    void SignalAgain() {
        std::lock_guard lock(mutex_);
        for (const auto& event : events_) event->Set();
    }
    int NotificationRequests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::mutex mutex_;
    bool dialled_ = false;
    bool gone_ = false;
    int requests_ = 0;
    int enumerations_ = 0;
    std::vector<std::shared_ptr<RasNotificationEvent>> events_;
};

// Waits without dispatching any event, so whatever the watcher posts stays queued.
template <typename Pred>
bool WaitWithoutEvents(Pred done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) QThread::msleep(2);
    return done();
}

const QString kLinkLostText = QStringLiteral("누브존 서비스가 끊어졌습니다.");

class RasLinkWatcherWiring : public ClientFixture {
protected:
    ~RasLinkWatcherWiring() override { client.reset(); }  // before the layer goes

    // The main window with a PPTP tunnel that is up and watched.
    CTarvoClientDlg& UpAndWatched() {
        CTarvoClientDlg& c = Start();
        c.RedialOnLinkFailure = 1;
        c.link.RestoreBudget(2);
        c.link.SetTunnel(std::make_unique<PptpClient>(
            1, PptpSetup{&layer, &tunnelPump, &prompt, home.path(), QString()}));
        EXPECT_EQ(c.link.Tunnel->Connect(&c, QStringLiteral("kim"), QStringLiteral("pw"),
                                         QStringLiteral("203.0.113.7")),
                  0);
        c.OnRasDialEvent(ras::kConnected, 0);
        EXPECT_TRUE(c.link.TunnelConnected);
        EXPECT_NE(c.LinkWatcher(), nullptr);
        EXPECT_TRUE(WaitWithoutEvents([this] { return layer.NotificationRequests() > 0; }));
        trace.clear();
        return c;
    }
    int LinkLostLogLines() const {
        return int(AnsiToWide(TodaysLog()).count(QStringLiteral("VPN터널이 끊어짐")));
    }

    DroppableRasLayer layer;
    EventLoopPump tunnelPump;
};

TEST_F(RasLinkWatcherWiring, LostLinkReachesTheHandlerOnceOnTheWindowsThread) {
    CTarvoClientDlg& c = UpAndWatched();

    layer.Drop();
    ASSERT_TRUE(WaitWithoutEvents([&] { return c.LinkWatcher()->Finished(); }));
    // The watcher only posted: nothing of the main window changed on its thread.
    EXPECT_TRUE(c.link.TunnelConnected);
    EXPECT_NE(view.texts.value(ids::kStatusText), kLinkLostText);

    QCoreApplication::processEvents();
    EXPECT_EQ(view.texts.value(ids::kStatusText), kLinkLostText);
    EXPECT_FALSE(c.link.TunnelConnected);
    EXPECT_EQ(LinkLostLogLines(), 1);
    EXPECT_TRUE(trace.contains("timer.start 1027 1000")) << trace.join('\n').toStdString();
    EXPECT_EQ(c.LinkWatcher(), nullptr) << "a lost tunnel has no watcher";

    layer.SignalAgain();
    QCoreApplication::processEvents();
    EXPECT_EQ(LinkLostLogLines(), 1);
}

TEST_F(RasLinkWatcherWiring, LogoutHangsUpWithoutALinkLostNotice) {
    // The plain logout clears TunnelConnected first; the one with a message leaves it to the
    // tunnel's own report.
    for (const bool withMessage : {false, true}) {
        CTarvoClientDlg& c = UpAndWatched();
        if (withMessage)
            c.LogoutWithMessage(QStringLiteral("세션이 종료되었습니다."));
        else
            c.Logout();  // hangs up, and the layer signals the watcher
        ASSERT_TRUE(
            WaitWithoutEvents([&] { return !c.LinkWatcher() || c.LinkWatcher()->Finished(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        EXPECT_EQ(LinkLostLogLines(), 0) << withMessage;
        EXPECT_NE(view.texts.value(ids::kStatusText), kLinkLostText);
        EXPECT_FALSE(trace.contains("timer.start 1027 1000")) << trace.join('\n').toStdString();
        EXPECT_EQ(trace.count("login.run"), 1) << "the logout's own login window, no second one";
    }
}

TEST_F(RasLinkWatcherWiring, MainWindowThatGoesAwayStopsItsWatcher) {
    UpAndWatched();
    client.reset();  // joins the watcher, which waits for a notification
    layer.Drop();
    QCoreApplication::processEvents();
    EXPECT_EQ(LinkLostLogLines(), 0);
}

}  // namespace
}  // namespace nuv::test
