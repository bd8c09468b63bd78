#pragma once

#include <functional>

class QMenu;

namespace nuv {

// The tray menu's items "IP전환", "로그아웃" and "종료", shared by the notification-area icon and
// the main window's own menu. A chosen item reports its command id.
void AddTrayCommands(QMenu& menu, const std::function<void(int command)>& onCommand);

// "IP전환" and "로그아웃" only when `connectedItemsEnabled`; "종료" always.
void EnableTrayCommands(QMenu& menu, bool connectedItemsEnabled);

}  // namespace nuv
