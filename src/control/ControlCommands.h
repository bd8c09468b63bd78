#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <functional>

#include "control/ClientEventFeed.h"
#include "control/ControlRequest.h"
#include "control/ControlTarget.h"

namespace nuv::control {

// The conversation with one command-line caller: lines go out as they are ready, and the
// answer line ends it.
struct ControlPeer {
    std::function<void(const QByteArray& line)> send;
    std::function<void()> finish;
};

// What each verb does to the running client. Nothing here shows a message box: a refusal
// goes back to the caller as the text the window would have shown.
class ControlCommands {
public:
    ControlCommands(ControlTarget& target, ClientEventFeed& feed) : target_(target), feed_(feed) {}

    // Runs the request. A request that keeps listening (events, a switch that waits) returns
    // what stops it, to be called when the caller goes away first; others return nothing.
    std::function<void()> Run(const ControlRequest& request, const ControlPeer& peer);

    // The JSON shapes, shared with the tests and the manual page's examples.
    static QJsonObject StatusJson(const StatusSnapshot& status);
    static QJsonObject EventJson(const ClientEvent& event);

private:
    std::function<void()> Switch(const ControlRequest& request, const ControlPeer& peer);
    std::function<void()> Listen(std::function<bool(const ClientEvent&)> onEvent);

    ControlTarget& target_;
    ClientEventFeed& feed_;
};

}  // namespace nuv::control
