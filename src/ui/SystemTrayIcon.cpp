#include "ui/SystemTrayIcon.h"

#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>

#include "app/ControlIds.h"
#include "ui/TrayMenu.h"

namespace nuv {

SystemTrayIcon::SystemTrayIcon(std::function<void(int)> onNotify,
                               std::function<void(int)> onCommand, int availabilityPollMs)
    : onNotify_(std::move(onNotify)), onCommand_(std::move(onCommand)) {
    AddTrayCommands(menu_, [this](int command) { onCommand_(command); });
    QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::DoubleClick) onNotify_(ids::kTrayDoubleClick);
        if (why == QSystemTrayIcon::Context) onNotify_(ids::kTrayRightButtonDown);
    });
    lastAvailable_ = IsAvailable();
    QObject::connect(&availabilityPoll_, &QTimer::timeout, [this] {
        const bool available = IsAvailable();
        if (available == lastAvailable_) return;
        lastAvailable_ = available;
        if (onAvailabilityChanged_) onAvailabilityChanged_();
    });
    availabilityPoll_.start(availabilityPollMs);
}

bool SystemTrayIcon::IsAvailable() const {
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    // On X11, Qt learns that a tray host ended from a watch that it asks for when it first sees
    // the host, but does not send; a client with nothing else to say would keep the host for
    // ever.
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t* connection = x11->connection()) xcb_flush(connection);
    return available;
}

void SystemTrayIcon::Add(int iconId, const QString& tip) {
    Modify(iconId, tip);
    icon_.show();
}

void SystemTrayIcon::Modify(int iconId, const QString& tip) {
    icon_.setIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(iconId)));
    icon_.setToolTip(tip);
}

void SystemTrayIcon::Remove() { icon_.hide(); }

void SystemTrayIcon::ShowMenu(bool connectedItemsEnabled) {
    EnableTrayCommands(menu_, connectedItemsEnabled);
    menu_.popup(QCursor::pos());
}

}  // namespace nuv
