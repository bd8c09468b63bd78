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
        HelpPageOnYes,       // false; Yes opens the error's help page
        CheckLineOnOk,       // OK: the server's port answers; Cancel: false
        RetryOnCancel,       // OK: false; Cancel: true
        Retry,               // true
    };
    QString message;  // with the code filled in and the ending appended
    FailureBox box;
    Action action;
};
RasFailure LookUpRasFailure(int code);

// A tunnel error of the OpenVPN tunnel: its message (empty for unknown codes) in a stop box.
QString OvpnFailureMessage(int code);

// OpenVPN may not create its tunnel device because it lacks CAP_NET_ADMIN: what is missing and
// the two ways to grant it (run as root, or give `openVpnProgram` the capability).
QString TunnelDeviceNotPermittedMessage(const QString& openVpnProgram);

// A refusal answer of the account check, by its code (the answer before any ":").
struct WebAnswerFailure {
    enum class OnYes { Nothing, BuyFixed, BuyDynamicOrNone, BuyPremium, EndOldConnection };
    QString message;  // empty: nothing is shown
    FailureBox box;
    OnYes onYes;
};
WebAnswerFailure LookUpWebAnswerFailure(const QString& code);

}  // namespace nuv
