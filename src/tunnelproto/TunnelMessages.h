#pragma once

#include <QString>
#include <QtGlobal>
#include <variant>

namespace nuv::tunnelproto {

inline constexpr quint8 kProtocolVersion = 1;

// Requests: the client's asks. Each tunnel shape has its own request with its own fields, so
// nothing a caller sends can become an option the service did not mean to give.
enum class RequestType : quint8 {
    OpenVpnUp = 0x10,
    PptpUp = 0x11,
    L2tpUp = 0x12,
    Down = 0x20,
    Status = 0x21,
    ResetSiteConnections = 0x22,
    Guard = 0x23,
};

struct OpenVpnUp {
    QString server;
    QString shaper;  // bytes per second in decimal, or empty for no shaper
    QString user;
    QString password;
    friend bool operator==(const OpenVpnUp&, const OpenVpnUp&) = default;
};

struct PptpUp {
    QString server;
    QString user;
    QString password;
    friend bool operator==(const PptpUp&, const PptpUp&) = default;
};

struct L2tpUp {
    QString server;
    QString user;
    QString password;
    bool usePreSharedKey = false;
    friend bool operator==(const L2tpUp&, const L2tpUp&) = default;
};

struct Down {
    friend bool operator==(const Down&, const Down&) = default;
};
struct Status {
    friend bool operator==(const Status&, const Status&) = default;
};
struct ResetSiteConnections {
    friend bool operator==(const ResetSiteConnections&, const ResetSiteConnections&) = default;
};

// The leak guard for the connection's lifetime: on from the login, off at the logout. The
// service also drops it when the connection closes, whichever way the client ends.
struct Guard {
    bool enable = false;
    bool allowLan = false;
    friend bool operator==(const Guard&, const Guard&) = default;
};

using Request = std::variant<OpenVpnUp, PptpUp, L2tpUp, Down, Status, ResetSiteConnections, Guard>;

RequestType TypeOf(const Request& request);

// Events: the service's answers and what it tells about the tunnel.
enum class EventType : quint8 {
    Answer = 0x80,
    OvpnEvent = 0x81,
    RasEvent = 0x82,
    TunnelAddress = 0x83,
    TunnelEnded = 0x84,
    StatusReport = 0x85,
};

enum class AnswerCode : quint32 {
    Ok = 0,
    Malformed = 1,
    UnsupportedVersion = 2,
    UnknownRequest = 3,
    InvalidValue = 4,
    NotPermitted = 5,
    Busy = 6,
    NotYourTunnel = 7,
    ConfigurationRefused = 8,
    StartFailed = 9,
    FrameTooLarge = 10,
    GuardNotHere = 11,  // this service was told the network is not its to guard
    GuardFailed = 12,   // the guard's table could not be loaded or read back
};
inline constexpr quint32 kLastAnswerCode = static_cast<quint32>(AnswerCode::GuardFailed);

// One answer per request. `request` is the type byte of the request answered (0 when the frame
// was too short to have one).
struct Answer {
    quint8 request = 0;
    AnswerCode code = AnswerCode::Ok;
    QString text;  // a short English diagnostic for the log
    friend bool operator==(const Answer&, const Answer&) = default;
};

// An OpenVPN event code, as the client's OpenVPN output reader gives it.
struct OvpnEvent {
    quint32 code = 0;
    friend bool operator==(const OvpnEvent&, const OvpnEvent&) = default;
};

// A remote-access connection state and error code, as the dial reports them.
struct RasEvent {
    quint32 state = 0;
    quint32 error = 0;
    friend bool operator==(const RasEvent&, const RasEvent&) = default;
};

struct TunnelAddress {
    QString address;  // dotted IPv4
    friend bool operator==(const TunnelAddress&, const TunnelAddress&) = default;
};

struct TunnelEnded {
    quint32 error = 0;  // the remote-access error for PPP tunnels, 0 otherwise
    QString text;
    friend bool operator==(const TunnelEnded&, const TunnelEnded&) = default;
};

enum class TunnelState : quint8 { Idle = 0, ComingUp = 1, Up = 2, GoingDown = 3 };
enum class TunnelProtocol : quint8 { None = 0, Pptp = 1, OpenVpn = 2, L2tp = 3 };

struct StatusReport {
    TunnelState state = TunnelState::Idle;
    TunnelProtocol protocol = TunnelProtocol::None;
    bool ownedByCaller = false;
    QString address;
    quint64 bytesSent = 0;
    quint64 bytesReceived = 0;
    friend bool operator==(const StatusReport&, const StatusReport&) = default;
};

using Event = std::variant<Answer, OvpnEvent, RasEvent, TunnelAddress, TunnelEnded, StatusReport>;

EventType TypeOf(const Event& event);

}  // namespace nuv::tunnelproto
