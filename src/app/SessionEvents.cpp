/*
 * Runs the client's side of the session connection: opens the socket when the tunnel is up, logs
 * in, turns server frames into handler calls and reconnects after a loss. The socket reports
 * through the callbacks set in CreateSessionSocket; reading and reconnecting are queued through
 * PostSessionSocketEvent, so code that may replace the socket does not run inside that socket's
 * own callback. DispatchSessionMessage reads one frame per queued notice, parses it, and only then
 * acts. After a loss, the tunnel flag and the socket's AutoReconnect together decide whether to
 * reconnect, so EndSessionByServer clears AutoReconnect before it logs out.
 */
#include <QMetaObject>
#include <functional>
#include <optional>
#include <unordered_map>

#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "platform/Prompt.h"
#include "platform/Timers.h"
#include "session/ClientSock.h"
#include "session/FailureDatagram.h"
#include "session/SessionCodec.h"
#include "tunnel/VPN.h"

namespace nuv {
namespace {

constexpr int kWatchdogMs = 30000;
constexpr int kReconnectWaitMs = 1000;

// What a server message makes the window do; empty when the message's body is malformed.
using SessionAction = std::function<void()>;
using SessionRoute = SessionAction (*)(CTarvoClientDlg&, const SessionMessage&);

// Param and Value are deduced apart, so a handler taking a const reference still matches a parser
// that returns a plain value. An empty optional gives an empty action, which the dispatcher treats
// as a malformed body.
template <typename Param, typename Value>
SessionAction Call(CTarvoClientDlg& c, void (CTarvoClientDlg::*handler)(Param),
                   std::optional<Value> value) {
    if (!value) return {};
    // The action owns the parsed value and does not refer back to the message.
    return [&c, handler, v = std::move(*value)] { (c.*handler)(v); };
}

SessionAction Call(CTarvoClientDlg& c, void (CTarvoClientDlg::*handler)()) {
    return [&c, handler] { (c.*handler)(); };
}

// The type arrives as a plain number, so the routes are keyed by number and an unknown one can be
// looked up without becoming an enum value.
quint32 TypeOf(SessionMessageType type) {
    return static_cast<quint32>(type);
}

}  // namespace

void CTarvoClientDlg::StartSessionClient() {
    if (!link.TunnelConnected) return;
    session.Reset();
    if (!CreateSessionSocket()) return;
    // The controls are locked and the list emptied only when the attempt has started;
    // OnSessionConnect does both again on success, which also covers a reconnection.
    if (session.Connect(ServerAddress, static_cast<quint16>(s_.deploy.SessionPort))) {
        EnableIpControls(false);
        ClearIpList();
    }
}

void CTarvoClientDlg::ReconnectSession() {
    if (!link.TunnelConnected) return;
    // Events keep running during this wait, so state checked before it must be checked again after
    // it.
    PumpMessages(kReconnectWaitMs);
    // A tunnel that went down during the wait has no session server to reach.
    if (!link.TunnelConnected) return;
    s_.view->SetText(ids::kStatusText, QStringLiteral("세션 관리서버 재연결중.."));
    // The old socket is closed before it is dropped and a new one is opened; each attempt works on
    // a fresh socket.
    session.ShutDownAndClose();
    session.Reset();
    if (!CreateSessionSocket()) return;
    session.Connect(ServerAddress, static_cast<quint16>(s_.deploy.SessionPort));
}

bool CTarvoClientDlg::CreateSessionSocket() {
    ClientSock::Events events;
    events.onConnect = [this](ClientSock& socket, int error) { OnSessionConnect(socket, error); };
    // Only an error above 0 counts as a failure here. Either way the work is queued, because a
    // logout or a read may end the socket that is calling.
    events.onReceive = [this](ClientSock&, int error) {
        PostSessionSocketEvent(error > 0 ? ids::kSessionReceiveError : ids::kSessionDataToRead);
    };
    events.onClose = [this](ClientSock& socket, int error) { OnSessionClose(socket, error); };
    // The setting only switches keepalive on: 1 and 60 both give the default TcpKeepalive, 0 gives
    // none.
    const std::optional<TcpKeepalive> keepalive =
        s_.deploy.Keepalive > 0 ? std::optional(TcpKeepalive{}) : std::nullopt;
    if (session.Open(std::move(events), keepalive)) return true;
    ReportFailureDatagram(0, QStringLiteral("TARVO_MANAGE_SOCKET_CREATE_FAIL"));
    // Without a session socket the tunnel is not kept up either.
    if (link.TunnelConnected && link.Tunnel) link.Tunnel->Disconnect();
    return false;
}

void CTarvoClientDlg::CloseSessionForLogout() {
    // With no socket there is nothing to close, and the logout skips the wait.
    if (!session.ShutDownAndClose()) return;
    PumpMessages(1000);
}

// The global qualifier is needed: inside the class the member's name hides the free function, and
// the call would look for the member instead.
void CTarvoClientDlg::ReportFailureDatagram(int code, const QString& text) {
    ::nuv::ReportFailureDatagram(s_.deploy, *s_.prompt, code, account.UserId, text);
}

// With this object as the context, Qt drops the queued call if the window is destroyed first.
void CTarvoClientDlg::PostSessionSocketEvent(int wParam) {
    // Queued like a posted window message: it runs after the notifying code has returned.
    QMetaObject::invokeMethod(
        this, [this, wParam] { OnSessionSocketEvent(wParam); }, Qt::QueuedConnection);
}

void CTarvoClientDlg::OnSessionSocketEvent(int wParam) {
    switch (wParam) {
        case ids::kSessionReceiveError:
            LogoutWithMessage(QStringLiteral("통신에 문제가 발생하여 연결을 종료합니다."));
            break;
        case ids::kSessionDataToRead:
            DispatchSessionMessage();
            break;
        case ids::kSessionReconnect:
            ReconnectSession();
            break;
        case ids::kSessionEndProgram:
            ExitProgram();
            break;
        default:
            break;
    }
}

void CTarvoClientDlg::OnSessionConnect(ClientSock& socket, int error) {
    if (error != 0) {
        s_.view->SetText(ids::kStatusText, QStringLiteral("아이피 사용셋팅에 실패하였습니다."));
        // A failed attempt queues the next one, and ReconnectSession waits a second before it
        // tries, so the attempts go on at that pace until the tunnel drops or AutoReconnect is
        // cleared.
        if (link.TunnelConnected && socket.AutoReconnect)
            PostSessionSocketEvent(ids::kSessionReconnect);
        return;
    }
    EnableIpControls(false);
    ClearIpList();
    // A working session restores the whole reconnect budget of the tunnel.
    link.RestoreBudget(RedialCount);
    // Without a tunnel address the server could not tell this PC apart, so nothing is sent.
    const QString tunnelAddress = link.Tunnel ? link.Tunnel->GetTunnelAddress() : QString();
    if (!tunnelAddress.isEmpty()) {
        const LoginRecord login{.ParentId = account.ParentId,
                                .UserId = account.UserId,
                                .TunnelAddress = tunnelAddress,
                                .ComputerName = ComputerName,
                                .Protocol = Protocol,
                                .ServiceType = ServiceType,
                                .DynamicProductCode = account.DynamicProductCode};
        socket.SendAll(BuildLoginRequest(login));
    }
    // The setting is in seconds and the timer takes milliseconds: 60 becomes 60000.
    if (IsAutoChange) s_.timers->Start(ids::kAutoChangeTimer, AutoChangeSec * 1000);
    socket.Connected = true;
}

void CTarvoClientDlg::OnSessionClose(ClientSock& socket, int) {
    // For other service types the timer keeps running through the loss of the session.
    if (IsAutoChange && ServiceType == 2) s_.timers->Stop(ids::kAutoChangeTimer);
    if (link.TunnelConnected && socket.AutoReconnect)
        PostSessionSocketEvent(ids::kSessionReconnect);
}

void CTarvoClientDlg::DispatchSessionMessage() {
    using T = SessionMessageType;
    // Built once, on the first call. The routes are plain function pointers, so they cannot
    // capture and get the window as an argument; a route that returns a lambda must spell out
    // SessionAction as its return type to fit the pointer.
    static const std::unordered_map<quint32, SessionRoute> kRoutes = {
        {TypeOf(T::LoginAccepted),
         [](CTarvoClientDlg& c, const SessionMessage&) {
             return Call(c, &CTarvoClientDlg::OnLoginAccepted);
         }},
        {TypeOf(T::LoginRejected),
         [](CTarvoClientDlg& c, const SessionMessage&) -> SessionAction {
             return [&c] {
                 c.EndSessionByServer(QStringLiteral("세션관리 서버에 로그인하지 못했습니다."));
             };
         }},
        {TypeOf(T::Expiry),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             // Wrapped like this, the result always counts as present, so this route never leads
             // to the close for a malformed body.
             return Call(c, &CTarvoClientDlg::OnExpiry, std::make_optional(ParseExpiry(m)));
         }},
        {TypeOf(T::IpListMessage),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             // The entries are parsed with the service type in force now, before the action runs.
             return Call(c, &CTarvoClientDlg::OnIpListMessage,
                         ParseIpListEntries(m, c.ServiceType));
         }},
        {TypeOf(T::IpListUpdate),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             return Call(c, &CTarvoClientDlg::OnIpListUpdate, ParseIpListEntries(m, c.ServiceType));
         }},
        {TypeOf(T::ChangeIpDone),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             return Call(c, &CTarvoClientDlg::OnChangeIpDone, std::make_optional(ParseAddress(m)));
         }},
        {TypeOf(T::ChangeIpFailed),
         [](CTarvoClientDlg& c, const SessionMessage&) {
             return Call(c, &CTarvoClientDlg::OnChangeIpFailed);
         }},
        {TypeOf(T::AddressInUse),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             return Call(c, &CTarvoClientDlg::OnAddressInUse, ParseAddressNotice(m));
         }},
        {TypeOf(T::IpTaken),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             return Call(c, &CTarvoClientDlg::OnIpTaken, ParseAddressNotice(m));
         }},
        {TypeOf(T::IpFreed),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             return Call(c, &CTarvoClientDlg::OnIpFreed, std::make_optional(ParseAddress(m)));
         }},
        {TypeOf(T::PcAttached),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             return Call(c, &CTarvoClientDlg::OnPcAttached, ParsePcNotice(m));
         }},
        {TypeOf(T::PcDetached),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             return Call(c, &CTarvoClientDlg::OnPcDetached, ParsePcNotice(m));
         }},
        {TypeOf(T::IpAdded),
         [](CTarvoClientDlg& c, const SessionMessage&) {
             return Call(c, &CTarvoClientDlg::OnIpAdded);
         }},
        {TypeOf(T::ServerFull),
         [](CTarvoClientDlg& c, const SessionMessage&) -> SessionAction {
             return [&c] {
                 c.EndSessionByServer(QStringLiteral(
                     "해당 서버의 용량이 다 찼습니다.\n다른 서버로 연결을 해주십시오."));
             };
         }},
        {TypeOf(T::NoDynamicProduct),
         [](CTarvoClientDlg& c, const SessionMessage&) -> SessionAction {
             return [&c] {
                 c.EndSessionByServer(QStringLiteral("사용 가능한 유동아이피 상품이 없습니다."));
             };
         }},
        {TypeOf(T::ServerClosed),
         [](CTarvoClientDlg& c, const SessionMessage&) -> SessionAction {
             return [&c] { c.EndSessionByServer(QStringLiteral("서버에서 연결을 끊었습니다.")); };
         }},
        {TypeOf(T::DuplicateLogin),
         [](CTarvoClientDlg& c, const SessionMessage&) -> SessionAction {
             return
                 [&c] { c.EndSessionByServer(QStringLiteral("다른 곳에서 로그인되어 있습니다.")); };
         }},
        {TypeOf(T::ReportedList),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             return Call(c, &CTarvoClientDlg::OnReportedList, ParseAddressList(m));
         }},
        {TypeOf(T::MemoList),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             return Call(c, &CTarvoClientDlg::OnMemoList, ParseMemoEntries(m));
         }},
        {TypeOf(T::DynamicListReplace),
         [](CTarvoClientDlg& c, const SessionMessage& m) {
             return Call(c, &CTarvoClientDlg::OnDynamicListReplace, ParseDynamicIpEntries(m));
         }},
    };

    // The notice was queued, and the socket may have gone before it ran.
    if (!session.SessionSocket) return;
    SessionMessage message;
    const int read = session.ReceiveFrame(message);
    if (read == 0) return;  // a notice that an earlier read already answered
    SessionAction action;
    if (read > 0) {
        // An unknown type gets an action that does nothing, not an empty one, since an empty one
        // would close the session.
        const auto route = kRoutes.find(message.Type);
        // Any other type is read and ignored.
        action = route == kRoutes.end() ? SessionAction([] {}) : route->second(*this, message);
    }
    // A failed read and a body that cannot hold what its header announces end the same way.
    if (!action) {
        // A negative read leaves the action empty as well and arrives here. The timers are left
        // running, as no usable frame came.
        session.ShutDownAndClose();
        return;
    }
    // Any frame from the server ends the wait for a reply.
    s_.timers->Stop(ids::kSessionWatchdogTimer);
    // Both timers stop before the action, because the action may start one again: OnLoginAccepted
    // starts the watchdog, and stopping it afterwards would cancel that wait.
    s_.timers->Stop(ids::kLinkProbeTimer);
    // The action may replace or close the socket (a logout), so nothing touches it afterwards.
    action();
}

void CTarvoClientDlg::OnLoginAccepted() {
    session.Send(BuildListRequest());
    // Covers the wait for the list just asked for. The next well-formed frame of whatever type
    // stops it, not only the list.
    s_.timers->Start(ids::kSessionWatchdogTimer, kWatchdogMs);
    s_.view->SetText(ids::kStatusText, QStringLiteral("아이피 사용정보를 불러오고 있습니다."));
}

void CTarvoClientDlg::OnIpAdded() {
    const PromptAnswer answer = s_.prompt->Show(ServiceNotice(
        QStringLiteral("IP가 추가 되었습니다.\n사용하시려면 다시 로그인 해야 합니다.\n"
                       "다시 로그인 하시겠습니까?"),
        PromptIcon::None, PromptButtons::YesNo));
    // Any other answer keeps the present session running.
    if (answer == PromptAnswer::Yes) EndSessionByServer(QString());
}

// The common end for refusals, a full or closed server, a duplicate login and a Yes in OnIpAdded.
// It may end the socket, so callers do nothing with the session after it.
void CTarvoClientDlg::EndSessionByServer(const QString& text) {
    // Cleared first, so that the close which follows the logout does not reconnect.
    session.StopAutoReconnect();
    LogoutWithMessage(text);
}

}  // namespace nuv
