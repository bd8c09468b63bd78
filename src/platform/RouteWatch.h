#pragma once

#include <QObject>
#include <memory>

#include "platform/LinkChangeWatch.h"
#include "platform/RouteMessages.h"

class QSocketNotifier;

namespace nuv {

// The default route and the links, from the kernel's rtnetlink notifications (read-only; no
// right needed). Asks for a check when the default route moves to another link, or its link
// comes up again after it was down.
class RouteWatch final : public QObject, public LinkChangeWatch {
public:
    RouteWatch();
    ~RouteWatch() override;
    bool Start(std::function<void()> onChange) override;

private:
    void ReadNotifications();
    bool AskForDump(int type);

    int fd_ = -1;
    quint32 sequence_ = 0;
    quint32 linkDump_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    DefaultRouteTracker tracker_;
    std::function<void()> onChange_;
};

}  // namespace nuv
