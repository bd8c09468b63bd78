#pragma once

#include <QString>

namespace nuv {

// The desktop's notification bubbles. The program keeps one notification that each new one
// replaces, so a flapping link leaves one bubble, not a pile.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Shows `summary` and `body`, replacing what this notifier showed before. Nothing happens
    // where the desktop has no notification service.
    virtual void Show(const QString& summary, const QString& body) = 0;
};

}  // namespace nuv
