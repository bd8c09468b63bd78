/*
 * Carries out a parsed request on the running client and writes the reply as JSON lines to the
 * peer. Run answers status and show directly, turns down the verbs that need a login when there is
 * none, and passes a switch on to its own method. Requests that end at once send one answer and
 * finish the peer. An events stream or a waiting switch instead subscribes to the event feed
 * through Listen and hands back a function that stops it, which the owner of the connection must
 * keep and call if the caller leaves early.
 */
#include "control/ControlCommands.h"

#include <QDateTime>
#include <QJsonArray>
#include <memory>

namespace nuv::control {
namespace {

const QString kNotLoggedIn = QStringLiteral("로그인되어 있지 않습니다.");
const QString kLoggedOutWhileWaiting = QStringLiteral("IP변경을 기다리는 중에 로그아웃되었습니다.");
const QString kTunnelLostWhileWaiting =
    QStringLiteral("IP변경을 기다리는 중에 연결이 끊어졌습니다.");

// Any number other than 1 or 2 is reported as "kt". StatusJson sends the raw number beside this
// name as `serviceType`, so the values grouped here can still be told apart.
QString ProductName(int serviceType) {
    switch (serviceType) {
        case 1:
            return QStringLiteral("fixed");
        case 2:
            return QStringLiteral("dynamic");
        default:
            return QStringLiteral("kt");
    }
}

QString TunnelName(TunnelState state) {
    switch (state) {
        case TunnelState::Down:
            return QStringLiteral("down");
        case TunnelState::Connecting:
            return QStringLiteral("connecting");
        case TunnelState::Connected:
            return QStringLiteral("connected");
        case TunnelState::Reconnecting:
            return QStringLiteral("reconnecting");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new state is left out of the switch.
    return {};
}

QString UtcText(qint64 seconds) {
    // Zero, the default of an event's time, means unknown and becomes an empty string instead of a
    // moment in 1970.
    if (seconds <= 0) return {};
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

QJsonObject RowJson(const ListRow& row) {
    return {{"address", row.address},
            {"state", row.state},
            {"checked", row.checked},
            {"reported", row.reported},
            {"days", row.days},
            {"useTime", row.useTime},
            {"pc", row.pc}};
}

// Sends the one answer line and then ends the conversation, so a path that has called this must
// send nothing more to the peer.
void Answer(const ControlPeer& peer, int exitCode, const QString& text, QJsonObject data = {}) {
    peer.send(AnswerLine({exitCode, text, std::move(data)}));
    peer.finish();
}

}  // namespace

QJsonObject ControlCommands::StatusJson(const StatusSnapshot& status) {
    return {{"loggedIn", status.loggedIn},
            {"product", ProductName(status.product)},
            {"serviceType", status.product},
            {"tunnel", TunnelName(status.tunnel)},
            {"currentAddress", status.currentAddress},
            {"outsideAddress", status.outsideAddress},
            {"connectedSince", UtcText(status.connectedSince)}};
}

QJsonObject ControlCommands::EventJson(const ClientEvent& event) {
    return {{"event", NameOf(event.kind)},
            {"address", event.address},
            {"text", event.text},
            {"time", UtcText(event.time)}};
}

std::function<void()> ControlCommands::Run(const ControlRequest& request, const ControlPeer& peer) {
    // Looked up for every verb but tested further down, because status, show and events also work
    // while logged out.
    const bool loggedIn = target_.Status().loggedIn;
    switch (request.verb) {
        case Verb::Status:
            Answer(peer, kDone, {}, StatusJson(target_.Status()));
            return {};
        case Verb::Show:
            target_.Show();
            Answer(peer, kDone, {});
            return {};
        case Verb::Events:
            // No answer line: the stream ends when the caller leaves. The first line tells a
            // script that from here on it misses nothing.
            peer.send(EventLine({{"event", "listening"}, {"address", ""}, {"text", ""},
                                 {"time", UtcText(QDateTime::currentSecsSinceEpoch())}}));
            // The peer is captured by value since the listener outlives this call. It always
            // returns true, so only the returned stop function ends the stream.
            return Listen([peer](const ClientEvent& event) {
                peer.send(EventLine(EventJson(event)));
                return true;
            });
        case Verb::List:
        case Verb::Switch:
        case Verb::Logout:
            break;
    }
    if (!loggedIn) {
        Answer(peer, kNoClient, kNotLoggedIn);
        return {};
    }
    if (request.verb == Verb::List) {
        QJsonArray rows;
        for (const ListRow& row : target_.Rows()) rows.append(RowJson(row));
        Answer(peer, kDone, {}, {{"rows", rows}});
        return {};
    }
    if (request.verb == Verb::Logout) {
        // The answer goes first: the logout waits while it closes the session.
        Answer(peer, kDone, {});
        target_.Logout();
        return {};
    }
    return Switch(request, peer);
}

std::function<void()> ControlCommands::Switch(const ControlRequest& request,
                                              const ControlPeer& peer) {
    // Read before the switch is started, because it is the address to report when the target finds
    // nothing to change.
    const QString before = target_.Status().currentAddress;
    const SwitchStart start =
        request.address.isEmpty() ? target_.SwitchToNext() : target_.SwitchTo(request.address);
    if (!start.refusal.isEmpty()) {
        Answer(peer, kRefused, start.refusal, {{"error", start.refusal}});
        return {};
    }
    if (start.requested.isEmpty()) {  // the address in use already
        Answer(peer, kDone, {}, {{"address", before}, {"done", true}});
        return {};
    }
    // Here `done` is false: the request was accepted, but no result is known yet. With --wait the
    // same field becomes true once a Switched event arrives.
    if (!request.wait) {
        Answer(peer, kDone, {}, {{"address", start.requested}, {"done", false}});
        return {};
    }
    // Returning false ends the subscription, so exactly one answer is sent. Events that do not
    // settle the switch, such as Reconnecting or IpTaken, return true and the wait goes on. The
    // address in a successful answer is the one the event reports, not the one requested.
    return Listen([peer](const ClientEvent& event) {
        switch (event.kind) {
            case ClientEventKind::Switched:
                Answer(peer, kDone, {}, {{"address", event.address}, {"done", true}});
                return false;
            case ClientEventKind::SwitchFailed:
            case ClientEventKind::NoAnswer:
                Answer(peer, kRefused, event.text, {{"error", event.text}});
                return false;
            case ClientEventKind::LoggedOut:
                Answer(peer, kRefused, kLoggedOutWhileWaiting, {{"error", kLoggedOutWhileWaiting}});
                return false;
            case ClientEventKind::TunnelLost:
                Answer(peer, kRefused, kTunnelLostWhileWaiting,
                       {{"error", kTunnelLostWhileWaiting}});
                return false;
            default:
                return true;
        }
    });
}

std::function<void()> ControlCommands::Listen(std::function<bool(const ClientEvent&)> onEvent) {
    // The subscription ends when the listener says so or when the caller goes away, whichever
    // comes first; the shared number keeps the two from ending it twice.
    auto id = std::make_shared<int>(0);
    // The lambdas capture the feed itself and not `this`, so they do not depend on this object
    // staying alive, but the feed must outlive both of them.
    ClientEventFeed& feed = feed_;
    *id = feed.Subscribe([id, &feed, onEvent = std::move(onEvent)](const ClientEvent& event) {
        // Feed ids start at 1, which leaves 0 free to mean "ended". If onEvent itself leads to the
        // stop function being called, the id is already 0 here, and unsubscribing 0 removes
        // nothing. Removing the listener from inside its own call works because Publish runs a
        // copy of it.
        if (*id != 0 && !onEvent(event)) {
            feed.Unsubscribe(*id);
            *id = 0;
        }
    });
    // Calling this after the listener has ended by itself, or calling it twice, does nothing.
    return [id, &feed] {
        if (*id != 0) feed.Unsubscribe(*id);
        *id = 0;
    };
}

}  // namespace nuv::control
