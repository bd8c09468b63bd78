#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

#include "app/ClientView.h"

namespace nuv {

// The notification-area icon and its menu. Clicks are forwarded as the notification codes of
// the main window's logic (515 double-click, 516 right button) and menu choices as commands.
class SystemTrayIcon final : public NotificationIcon {
public:
    // The desktop's notification area is looked at every `availabilityPollMs`: no signal tells
    // when a tray host starts or ends.
    SystemTrayIcon(std::function<void(int notification)> onNotify,
                   std::function<void(int command)> onCommand, int availabilityPollMs = 2000);

    // Called when the notification area came or went.
    void SetAvailabilityHandler(std::function<void()> onChange) {
        onAvailabilityChanged_ = std::move(onChange);
    }

    bool IsAvailable() const override;
    void Add(int iconId, const QString& tip) override;
    void Modify(int iconId, const QString& tip) override;
    void Remove() override;
    void ShowMenu(bool connectedItemsEnabled) override;

private:
    QSystemTrayIcon icon_;
    QMenu menu_;
    QTimer availabilityPoll_;
    bool lastAvailable_ = false;
    std::function<void(int)> onNotify_;
    std::function<void(int)> onCommand_;
    std::function<void()> onAvailabilityChanged_;
};

}  // namespace nuv
