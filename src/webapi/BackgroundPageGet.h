#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace nuv {

// GET requests that run away from the GUI thread, for small answers the window does not wait
// for; each answer comes back on the thread that asked.
class BackgroundPageGet {
public:
    // The body of a complete 200 answer, or nothing (refused, time-out, another status, too big).
    using Done = std::function<void(const std::optional<QByteArray>& body)>;

    virtual ~BackgroundPageGet() = default;
    // Starts a GET of `url`. `done` runs later from the asking thread's event loop, never inside
    // Get, and not at all once `receiver` or this object is gone.
    virtual void Get(const QString& url, QObject* receiver, Done done) = 0;
};

}  // namespace nuv
