#include "ui/SystemTrayIcon.h"

namespace nuv {

void SystemTrayIcon::Add(int iconId, const QString& tip) {
    Modify(iconId, tip);
    icon_.show();
}

void SystemTrayIcon::Modify(int iconId, const QString& tip) {
    icon_.setIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(iconId)));
    icon_.setToolTip(tip.left(kMaxTipLength));
}

void SystemTrayIcon::Remove() { icon_.hide(); }

}  // namespace nuv
