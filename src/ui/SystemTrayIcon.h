#pragma once

#include <QSystemTrayIcon>

#include "app/ClientView.h"

namespace nuv {

// The notification-area icon; tool tips are cut to what the area shows (127 characters).
class SystemTrayIcon final : public NotificationIcon {
public:
    static constexpr int kMaxTipLength = 127;

    void Add(int iconId, const QString& tip) override;
    void Modify(int iconId, const QString& tip) override;
    void Remove() override;

    QSystemTrayIcon& icon() { return icon_; }

private:
    QSystemTrayIcon icon_;
};

}  // namespace nuv
