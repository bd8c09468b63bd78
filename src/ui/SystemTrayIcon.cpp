#include "ui/SystemTrayIcon.h"

#include <QCursor>

#include "app/ControlIds.h"

namespace nuv {

SystemTrayIcon::SystemTrayIcon(std::function<void(int)> onNotify, std::function<void(int)> onCommand)
    : onNotify_(std::move(onNotify)), onCommand_(std::move(onCommand)) {
    const struct {
        int command;
        const char* text;
    } kItems[] = {{ids::kTraySwitchIpCommand, "IP전환"},
                  {ids::kTrayLogoutCommand, "로그아웃"},
                  {ids::kTrayExitCommand, "종료"}};
    for (const auto& item : kItems) {
        QAction* action = menu_.addAction(QString::fromUtf8(item.text));
        const int command = item.command;
        QObject::connect(action, &QAction::triggered, [this, command] { onCommand_(command); });
    }
    QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::DoubleClick) onNotify_(ids::kTrayDoubleClick);
        if (why == QSystemTrayIcon::Context) onNotify_(ids::kTrayRightButtonDown);
    });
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
    const auto actions = menu_.actions();
    actions[0]->setEnabled(connectedItemsEnabled);
    actions[1]->setEnabled(connectedItemsEnabled);
    menu_.popup(QCursor::pos());
}

}  // namespace nuv
