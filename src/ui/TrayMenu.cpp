/*
 * Fills a menu with three command items and later enables or greys out its first two by position,
 * so the table's order and that loop belong together.
 */
#include "ui/TrayMenu.h"

#include <QMenu>

#include "app/ControlIds.h"

namespace nuv {

void AddTrayCommands(QMenu& menu, const std::function<void(int)>& onCommand) {
    const struct {
        int command;
        const char* text;
    } kItems[] = {{ids::kTraySwitchIpCommand, "IP전환"},
                  {ids::kTrayLogoutCommand, "로그아웃"},
                  {ids::kTrayExitCommand, "종료"}};
    for (const auto& item : kItems) {
        QAction* action = menu.addAction(QString::fromUtf8(item.text));
        const int command = item.command;
        // The menu is the connection's context, and the handler keeps its own copies of the
        // callback and id.
        QObject::connect(action, &QAction::triggered, &menu,
                         [onCommand, command] { onCommand(command); });
    }
}

void EnableTrayCommands(QMenu& menu, bool connectedItemsEnabled) {
    const auto actions = menu.actions();
    for (int i = 0; i < actions.size() && i < 2; ++i) actions[i]->setEnabled(connectedItemsEnabled);
}

}  // namespace nuv
