#pragma once

#include <QHash>
#include <QString>
#include <functional>

// What happened in the client, for whoever listens: the command line's events stream and a
// switch that waits for its result. Delivered on the GUI thread, in order.
namespace nuv::control {

enum class ClientEventKind {
    Switched,      // the server confirmed a switch; `address` is the new one
    SwitchFailed,  // the server refused a switch, or the address is taken; `text` says why
    NoAnswer,      // the server did not answer in time; the session is connected again
    TunnelLost,
    Reconnecting,  // the reconnect countdown started
    Reconnected,   // the tunnel is up again after a countdown
    LoggedOut,
    IpTaken,  // notices that change rows: `address` and the PC in `text`
    IpFreed,
    PcAttached,
    PcDetached,
    // The address-echo service sees another address than the one switched to: `address` is
    // the one it sees
    OutsideDiffers,
};

struct ClientEvent {
    ClientEventKind kind = ClientEventKind::Switched;
    QString address;
    QString text;
    qint64 time = 0;  // UTC seconds
};

QString NameOf(ClientEventKind kind);

class ClientEventFeed {
public:
    using Listener = std::function<void(const ClientEvent&)>;

    // A number to unsubscribe with.
    int Subscribe(Listener listener);
    void Unsubscribe(int id) { listeners_.remove(id); }
    qsizetype ListenerCount() const { return listeners_.size(); }
    // A listener may unsubscribe (itself or another) while an event is delivered.
    void Publish(const ClientEvent& event);

private:
    QHash<int, Listener> listeners_;
    int nextId_ = 1;
};

}  // namespace nuv::control
