// The main window's own menu of the tray commands and its minimising, for desktops without a
// notification area.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include "app/ControlIds.h"
#include "ui/MainWindow.h"

namespace nuv {
namespace {

// Looks through the window's child menus for one on screen and gives null when there is none, so
// the same helper proves both that a menu is closed and that it has opened.
QMenu* OpenMenu(const MainWindow& window) {
    for (QMenu* menu : window.findChildren<QMenu*>())
        if (menu->isVisible()) return menu;
    return nullptr;
}

TEST(MainWindowMenu, ItsButtonAsksTheLogicAndItsItemsSendTheTrayCommands) {
    MainWindow window;
    QList<int> commands;
    window.SetCommandHandler([&](int id) { commands << id; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Showing the window can already send a command of its own (the interval slider's), so the
    // list is emptied to let the exact comparisons below hold only what the test does.
    commands.clear();

    QWidget* button = window.Control(ids::kWindowMenuButton);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(window.Text(ids::kWindowMenuButton), "메뉴");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(commands, QList<int>{ids::kWindowMenuButton});
    EXPECT_EQ(OpenMenu(window), nullptr);  // the logic opens it, with its rule

    window.ShowCommandMenu(false);
    QMenu* menu = OpenMenu(window);
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "IP전환");
    EXPECT_EQ(items[1]->text(), "로그아웃");
    EXPECT_EQ(items[2]->text(), "종료");
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_TRUE(items[2]->isEnabled());
    // The exit item is triggered first, while it is the only enabled one, so its id comes before
    // the other two in the list compared at the end.
    items[2]->trigger();
    menu->close();

    window.ShowCommandMenu(true);
    // These are the action pointers taken at the first opening. The test counts on the window
    // keeping the same actions and only switching their enabled state; a menu rebuilt on each call
    // would leave the pointers stale.
    EXPECT_TRUE(items[0]->isEnabled() && items[1]->isEnabled());
    items[0]->trigger();
    items[1]->trigger();
    EXPECT_EQ(commands, (QList<int>{ids::kWindowMenuButton, ids::kTrayExitCommand,
                                    ids::kTraySwitchIpCommand, ids::kTrayLogoutCommand}));
}

TEST(MainWindowMenu, AMinimisedWindowComesBackWhenShown) {
    MainWindow window;
    window.MinimizeWindow();
    // A minimised window still counts as visible, so only the window state tells the two apart.
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
    window.ShowWindow(true);
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);

    window.MinimizeWindow();
    window.ShowWindow(false);  // a logout while minimised; the next login shows it whole
    window.ShowWindow(true);
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
}

}  // namespace
}  // namespace nuv
