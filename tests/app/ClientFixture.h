#pragma once

#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>
#include <QUdpSocket>
#include <functional>
#include <map>
#include <memory>

#include "app/AutostartEntries.h"
#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "listctrl/CellEditor.h"
#include "platform/Ipv4Text.h"
#include "platform/MessagePump.h"
#include "platform/ProgramLauncher.h"
#include "platform/Timers.h"
#include "support/TestSupport.h"
#include "tunnel/LeakGuardSwitch.h"
#include "tunnel/SiteConnectionReset.h"
#include "tunnel/VPN.h"
#include "webapi/FormPoster.h"

namespace nuv::test {

// Every fake writes what it was asked into one trace, so tests can check orders across them.
using Trace = QStringList;

class RecordingView final : public ClientView {
public:
    explicit RecordingView(Trace& trace) : trace_(trace) {}
    void SetText(int id, const QString& text) override { texts[id] = text; }
    QString Text(int id) const override { return texts.value(id); }
    void Enable(int id, bool enabled) override { enabled_[id] = enabled; }
    void Show(int id, bool visible) override { shown_[id] = visible; }
    void SetChecked(int id, bool checked) override { checked_[id] = checked; }
    bool IsChecked(int id) const override { return checked_.value(id); }
    void SetSliderRange(int id, int minimum, int maximum, int tickStep) override {
        sliderRanges[id] = {minimum, maximum, tickStep};
    }
    void SetSliderPos(int id, int position) override { sliderPositions[id] = position; }
    int SliderPos(int id) const override { return sliderPositions.value(id); }
    bool IsEnabled(int id) const { return enabled_.value(id); }
    bool IsShown(int id) const { return shown_.value(id); }
    void ShowWindow(bool visible) override {
        windowVisible = visible;
        trace_ << (visible ? "window.show" : "window.hide");
    }
    void MinimizeWindow() override {
        windowVisible = true;  // a minimised window is still shown, in the task bar
        trace_ << "window.minimize";
    }
    bool IsWindowVisible() const override { return windowVisible; }
    void BringToForeground() override { trace_ << "window.foreground"; }
    void SetCaption(const QString& text) override { caption = text; }
    void CenterOnScreen() override { trace_ << "window.center"; }
    void CloseWindow() override { trace_ << "window.close"; }
    QRect WindowFrame() const override { return windowFrame; }
    QRect ControlScreenRect(int id) const override { return controlRects.value(id); }
    void ShowCommandMenu(bool connectedItemsEnabled) override {
        trace_ << QStringLiteral("window.menu %1").arg(connectedItemsEnabled ? "all" : "exit-only");
    }

    QHash<int, QString> texts;
    QRect windowFrame;
    QHash<int, QRect> controlRects;
    struct SliderRange {
        int minimum, maximum, tickStep;
    };
    QHash<int, SliderRange> sliderRanges;
    QHash<int, int> sliderPositions;
    bool windowVisible = false;
    QString caption;

private:
    Trace& trace_;
    QHash<int, bool> enabled_;
    QHash<int, bool> checked_;
    QHash<int, bool> shown_;
};

class RecordingTray final : public NotificationIcon {
public:
    explicit RecordingTray(Trace& trace) : trace_(trace) {}
    bool IsAvailable() const override { return available; }
    void Add(int iconId, const QString& tip) override {
        trace_ << QStringLiteral("tray.add %1 %2").arg(iconId).arg(tip);
    }
    void Modify(int iconId, const QString& tip) override {
        trace_ << QStringLiteral("tray.modify %1 %2").arg(iconId).arg(tip);
    }
    void Remove() override { trace_ << "tray.remove"; }
    void ShowMenu(bool connectedItemsEnabled) override {
        trace_ << QStringLiteral("tray.menu %1").arg(connectedItemsEnabled ? "all" : "exit-only");
    }
    bool available = true;  // the desktop has a notification area

private:
    Trace& trace_;
};

class RecordingHotKeys final : public HotKeyService {
public:
    explicit RecordingHotKeys(Trace& trace) : trace_(trace) {}
    int AddAtom(const QString&) override { return 0xC001; }
    bool Register(int id, int key) override {
        trace_ << QStringLiteral("hotkey.register %1 %2").arg(id).arg(key);
        return registerSucceeds;
    }
    void Unregister(int id) override { trace_ << QStringLiteral("hotkey.unregister %1").arg(id); }
    bool IsSupported() override { return supported; }
    bool registerSucceeds = true;
    bool supported = true;  // the desktop offers a global key at all

private:
    Trace& trace_;
};

class RecordingPump final : public MessagePump {
public:
    explicit RecordingPump(Trace& trace) : trace_(trace) {}
    void Pump(int ms) override { trace_ << QStringLiteral("pump %1").arg(ms); }

private:
    Trace& trace_;
};

class RecordingTimers final : public Timers {
public:
    explicit RecordingTimers(Trace& trace) : trace_(trace) {}
    void Start(int id, int ms) override {
        running_[id] = true;
        trace_ << QStringLiteral("timer.start %1 %2").arg(id).arg(ms);
    }
    void Stop(int id) override {
        running_[id] = false;
        trace_ << QStringLiteral("timer.stop %1").arg(id);
    }
    bool IsRunning(int id) const override { return running_.value(id); }

private:
    Trace& trace_;
    QHash<int, bool> running_;
};

class RecordingLauncher final : public ProgramLauncher {
public:
    explicit RecordingLauncher(Trace& trace) : trace_(trace) {}
    bool StartDetached(const QString& program, const QStringList& arguments) override {
        trace_ << QStringLiteral("start %1 %2").arg(program, arguments.join(u' '));
        return true;
    }

private:
    Trace& trace_;
};

class RecordingLoginWindows final : public LoginWindowHost {
public:
    explicit RecordingLoginWindows(Trace& trace) : trace_(trace) {}
    void Run() override { trace_ << "login.run"; }
    bool IsShown() const override { return shown; }
    void Restore() override { trace_ << "login.restore"; }
    void Close() override { trace_ << "login.close"; }
    bool shown = false;

private:
    Trace& trace_;
};

// An in-place editor whose typed text a test sets directly.
class FakeCellEditor final : public CellEditor {
public:
    void Open(int, int, const QString& text) override {
        typed = text;
        shown = true;
    }
    void Hide() override { shown = false; }
    QString Text() const override { return typed; }
    QString typed;
    bool shown = false;
};

class RecordingMemo final : public MemoPaneView {
public:
    explicit RecordingMemo(Trace& trace) : trace_(trace) {}
    ~RecordingMemo() override { trace_ << "memo.destroy"; }
    void ShowPanel(bool visible) override { trace_ << (visible ? "memo.show" : "memo.hide"); }
    void Place(const QRect& r) override {
        trace_ << QStringLiteral("memo.place %1,%2 %3x%4")
                      .arg(r.x())
                      .arg(r.y())
                      .arg(r.width())
                      .arg(r.height());
    }
    CellEditor* MemoEditor() override { return &editor; }
    FakeCellEditor editor;

private:
    Trace& trace_;
};

class RecordingReportWindows final : public ReportWindowHost {
public:
    explicit RecordingReportWindows(Trace& trace) : trace_(trace) {}
    void Run() override { trace_ << "report.run"; }

private:
    Trace& trace_;
};

class RecordingTunnel final : public VPN {
public:
    RecordingTunnel(Trace& trace, int protocol) : trace_(trace), protocol_(protocol) {}
    ~RecordingTunnel() override { trace_ << QStringLiteral("tunnel.destroy %1").arg(protocol_); }
    void Stop() override { trace_ << QStringLiteral("tunnel.stop %1").arg(protocol_); }
    int Connect(TunnelEvents*, const QString& user, const QString& password,
                const QString& server) override {
        trace_ << "tunnel.connect";
        connectedWith = {user, password, server};
        if (duringConnect) duringConnect();
        return connectResult;
    }
    void Disconnect() override { trace_ << "tunnel.disconnect"; }
    QString GetTunnelAddress() override { return {}; }
    QString GetStatisticsText() override { return statistics; }
    QString statistics;
    QStringList connectedWith;  // user, password, server of the last Connect
    int connectResult = 0;
    // Events the window handles while Connect waits (a tunnel that comes up at once).
    std::function<void()> duringConnect;

private:
    Trace& trace_;
    int protocol_;
};

// The connection reset after a switch: records each time it was asked.
class RecordingSiteConnections final : public SiteConnectionReset {
public:
    explicit RecordingSiteConnections(Trace& trace) : trace_(trace) {}
    void ResetAfterSwitch() override { trace_ << QStringLiteral("site.reset"); }

private:
    Trace& trace_;
};

// The leak guard's switch: each call recorded ("on lan", "on", "off"), answered as set.
class RecordingLeakGuard final : public LeakGuardSwitch {
public:
    Result Switch(bool enable, bool allowLan) override {
        calls << (enable ? (allowLan ? QStringLiteral("on lan") : QStringLiteral("on"))
                         : QStringLiteral("off"));
        return enable ? answer : Result::Done;
    }
    QStringList calls;
    Result answer = Result::Done;
};

// The web API as a script: answers by request body, every request recorded.
class FixtureWeb final : public FormPoster {
public:
    QString HttpFormPost(const QString& path, const QString& body) override {
        posts << path + u' ' + body;
        return answers.value(body);
    }
    QString HttpFormPostDirect(const QString& url, const QString& body) override {
        return HttpFormPost(url, body);
    }
    QString HttpFormPostPlain(const QString& url, const QString& body) override {
        return HttpFormPost(url, body);
    }
    QHash<QString, QString> answers;  // body → answer
    QStringList posts;                // "path body"
};

// A main window object wired to recording fakes in a fresh install folder. Autostart entries
// are real, in a private XDG_CONFIG_HOME.
class ClientFixture : public ::testing::Test {
protected:
    ClientFixture();
    ~ClientFixture() override;

    // Builds the main window object (after the test prepared files) and runs its start-up.
    CTarvoClientDlg& Start(const QString& commandLine = {});
    CTarvoClientDlg& Build();

    QString InstallFile(const QString& name) const { return home.file(name); }
    QByteArray TodaysLog() const;
    QString AutostartFile(const QString& name) const;

    TempFolder home;
    TempFolder config;
    Trace trace;
    ScriptedPrompt prompt;
    FakeClock clock;
    RecordingView view{trace};
    RecordingTray tray{trace};
    RecordingHotKeys hotKeys{trace};
    HotKeyService* hotKeyService = &hotKeys;  // a test may give the desktop's own
    RecordingPump pump{trace};
    RecordingTimers timers{trace};
    RecordingLauncher launcher{trace};
    RecordingLoginWindows loginWindows{trace};
    RecordingReportWindows reportWindows{trace};
    RecordingMemo* memoView = nullptr;  // the memo pane's widgets once the window started
    AutostartEntries autostart{clock};
    AutostartEntries* autostartEntries = &autostart;  // a test may record the calls
    OptionsWindowHost* optionsWindows = nullptr;
    const GatewayReader* routerGateway = nullptr;
    const ProgramFinder* installedPrograms = nullptr;
    WebPages* pages = nullptr;  // set before Start() by tests of the web buttons
    FixtureWeb web;
    FormPoster* webApi = &web;    // a test may put the real HTTPS client here
    QString webHost;              // deploy.ini's WebHost
    int tunnelConnectResult = 0;  // what every tunnel's Connect returns
    // deploy.ini's site groups: "203.0.113.10, 203.0.113.11" and "198.51.100.7".
    RecordingSiteConnections siteConnections{trace};
    RecordingLeakGuard leakGuard;
    // Failure datagrams of the client arrive here (deploy.ini's ReportHost and ReportPort).
    QUdpSocket reports;
    QList<QByteArray> ReceivedReports();
    std::unique_ptr<CTarvoClientDlg> client;

private:
    QByteArray savedConfigHome_;
};

}  // namespace nuv::test
