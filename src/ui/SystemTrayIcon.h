#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>

#include "app/ClientView.h"

namespace nuv {

// The notification-area icon and its menu. Clicks are forwarded as the notification codes of
// the main window's logic (515 double-click, 516 right button) and menu choices as commands.
class SystemTrayIcon final : public NotificationIcon {
public:
    SystemTrayIcon(std::function<void(int notification)> onNotify,
                   std::function<void(int command)> onCommand);

    void Add(int iconId, const QString& tip) override;
    void Modify(int iconId, const QString& tip) override;
    void Remove() override;
    void ShowMenu(bool connectedItemsEnabled) override;

private:
    QSystemTrayIcon icon_;
    QMenu menu_;
    std::function<void(int)> onNotify_;
    std::function<void(int)> onCommand_;
};

}  // namespace nuv
