#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "control/ClientEventFeed.h"

namespace nuv {

class DesktopNotifier;

// A desktop notification for what happens to the connection while the window may be hidden:
// a switch and its failure, a lost tunnel and the reconnection, a logout by the server.
struct Notice {
    QString summary;
    QString body;
};

// The notice for an event; none for events the subscriber need not be told of (the notices
// about other rows, a logout of the subscriber's own).
std::optional<Notice> NoticeFor(const control::ClientEvent& event);

// Listens to the client's events and shows their notices, as long as `enabled` says so (the
// options' "알림 표시"). Unsubscribes when it ends; it must end before the feed.
class EventNotices {
public:
    EventNotices(control::ClientEventFeed& feed, DesktopNotifier& notifier,
                 std::function<bool()> enabled);
    ~EventNotices();
    EventNotices(const EventNotices&) = delete;
    EventNotices& operator=(const EventNotices&) = delete;

private:
    control::ClientEventFeed& feed_;
    int subscription_;
};

}  // namespace nuv
