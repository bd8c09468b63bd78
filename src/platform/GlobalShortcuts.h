#pragma once

#include <QString>
#include <functional>

namespace nuv {

// The desktop's own global shortcuts, for desktops where a program may not grab keys itself
// (Wayland): the program names an action with a preferred key, the desktop binds it (often
// after asking the user) and tells when it was pressed.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;

    // Whether the desktop offers global shortcuts now. It asks the desktop and may wait a
    // moment for the answer.
    virtual bool IsAvailable() = 0;
    // Binds one shortcut in a session of its own, ending the session of an earlier bind. The
    // outcome comes later: a refusal through `onRefused`, each press through `onActivated`.
    virtual void Bind(const QString& id, const QString& description,
                      const QString& preferredTrigger) = 0;
    // Ends the session: its shortcut does nothing any more.
    virtual void Unbind() = 0;

    void SetHandlers(std::function<void(const QString& id)> onActivated,
                     std::function<void()> onRefused) {
        onActivated_ = std::move(onActivated);
        onRefused_ = std::move(onRefused);
    }

protected:
    void Activated(const QString& id) {
        if (onActivated_) onActivated_(id);
    }
    void Refused() {
        if (onRefused_) onRefused_();
    }

private:
    std::function<void(const QString&)> onActivated_;
    std::function<void()> onRefused_;
};

}  // namespace nuv
