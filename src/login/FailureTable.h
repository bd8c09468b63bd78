#pragma once

#include <QString>

#include "platform/Prompt.h"

namespace nuv {

// What the subscriber sees, and what follows, for a failed login or tunnel.

// The message box kinds of failure reports.
enum class FailureBox {
    Stop,      // stop icon, OK
    Question,  // question icon, Yes and No
    Choice,    // stop icon, OK and Cancel
    Plain,     // OK, no icon
};

PromptRequest FailureBoxRequest(const QString& text, FailureBox box);

// A dialling error of the PPTP or L2TP tunnel.
struct RasFailure {
    enum class Action {
        HelpPageOnYes,  // false; Yes opens the error's help page
        CheckLineOnOk,  // OK: the server's port answers; Cancel: false
        RetryOnCancel,  // OK: false; Cancel: true
        Retry,          // true
    };
    QString message;  // with the code filled in and the ending appended
    FailureBox box;
    Action action;
};
RasFailure LookUpRasFailure(int code);

// A tunnel error of the OpenVPN tunnel: its message (empty for unknown codes) in a stop box.
QString OvpnFailureMessage(int code);

// Failures of the tunnel service, whatever the tunnel: no service answers or it refuses this
// user (named with the package's service and group, and the command that adds the user);
// another user's tunnel holds the machine; the service may not create the tunnel device.
QString TunnelServiceUnavailableMessage();
QString TunnelServiceBusyMessage();
QString TunnelDeviceNotPermittedMessage();

// A refusal answer of the account check, by its code (the answer before any ":").
struct WebAnswerFailure {
    enum class OnYes { Nothing, BuyFixed, BuyDynamicOrNone, BuyPremium, EndOldConnection };
    QString message;  // empty: nothing is shown
    FailureBox box;
    OnYes onYes;
};
WebAnswerFailure LookUpWebAnswerFailure(const QString& code);

}  // namespace nuv
