/*
 * Checks the option window from outside: its texts, its layout, the commands it sends and the
 * values it holds. Controls are fetched by id and cast to their Qt type, or used through the
 * window's own setters and getters. Clicks and keys end up as ids in the command handler, and the
 * window stays open until EndDialog is called, so a handler that only records lets one test send
 * many inputs in a row.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/OptionView.h"
#include "ui/ManageOptionWindow.h"

namespace nuv {
namespace {

using namespace option_ids;

TEST(ManageOptionWindow, EveryControlAndTextOfTheWindowIsThere) {
    ManageOptionWindow window;
    EXPECT_EQ(window.windowTitle(), "옵션 설정");
    // Push buttons and check boxes share one table because both are QAbstractButton, which is all
    // that reading the text needs.
    const std::pair<int, const char*> labelled[] = {
        {kRedialBox, "연결이 끊어지면 다시 연결"},
        {kBootStartBox, "윈도우 시작시 프로그램 실행"},
        {kRouterButton, "공유기접속"},
        {kRegistryButton, "레지스트리"},
        {kNetworkButton, "네트워크환경"},
        {kFirewallButton, "Windows방화벽"},
        {kServicesButton, "윈도우서비스"},
        {kConsoleButton, "CMD콘솔"},
        {kUseHotKeyBox, "IP변환 핫키 사용"},
        {kLeakGuardBox, "VPN 연결이 끊기면 인터넷 차단"},
        {kAllowLanBox, "로컬 네트워크 허용"},
        {kNotifyBox, "알림 표시"},
        {kSaveButton, "저장"},
        {kCancelButton, "취소"},
    };
    for (const auto& [id, text] : labelled) {
        auto* button = qobject_cast<QAbstractButton*>(window.Control(id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->text(), QString::fromUtf8(text)) << id;
    }
    for (int id : {kRedialCountEdit, kRedialSecondsEdit})
        EXPECT_NE(qobject_cast<QLineEdit*>(window.Control(id)), nullptr) << id;
    EXPECT_NE(qobject_cast<QComboBox*>(window.Control(kHotKeyList)), nullptr);

    QStringList groups, labels;
    for (auto* group : window.findChildren<QGroupBox*>()) groups << group->title();
    for (auto* label : window.findChildren<QLabel*>()) labels << label->text();
    // Sorting makes the comparison independent of the order in which the children were created, so
    // regrouping the window does not break it. The expected lists have to be written in sorted
    // order too: the empty text first, Latin before Hangul.
    groups.sort();
    labels.sort();
    EXPECT_EQ(groups, (QStringList{"IP변환 핫키 사용", "다시 연결 옵션", "알림",
                                   "윈도우 시작시 프로그램 실행", "윈도우 컨트롤", "인터넷 차단"}));
    // The empty one is the command to bind, filled by the logic where it is needed.
    EXPECT_EQ(labels, (QStringList{"", "Alt키 + ", "다시 연결 시도 간격", "다시 연결 시도 횟수",
                                   "번", "초"}));
}

TEST(ManageOptionWindow, TheNewBoxesSitBelowTheOthersAndTheCommandShowsOnlyWhenAsked) {
    ManageOptionWindow window;
    window.show();
    // The controls may lie in different group boxes, and a widget's own y counts from its parent.
    // Mapping to the window gives heights that can be compared.
    const auto top = [&window](int id) {
        return window.Control(id)->mapTo(&window, QPoint(0, 0)).y();
    };
    // Each of the three lower boxes is compared with each of the three upper ones, nine pairs in
    // all, so no order within either set is demanded.
    for (int id : {kLeakGuardBox, kAllowLanBox, kNotifyBox})
        for (int above : {kRedialBox, kBootStartBox, kUseHotKeyBox})
            EXPECT_GT(top(id), top(above)) << id << " " << above;
    EXPECT_LT(top(kNotifyBox), top(kSaveButton));

    auto* command = qobject_cast<QLabel*>(window.Control(kHotKeyCommandText));
    ASSERT_NE(command, nullptr);
    // The window is already shown at this point, so the label is hidden on its own account and not
    // because its parent is.
    EXPECT_FALSE(command->isVisible());
    window.SetText(kHotKeyCommandText, "nuvclient switch");
    window.Show(kHotKeyCommandText, true);
    EXPECT_TRUE(command->isVisible());
    EXPECT_EQ(command->text(), "nuvclient switch");
    window.Show(kHotKeyCommandText, false);
    EXPECT_FALSE(command->isVisible());
}

TEST(ManageOptionWindow, ClicksAndTheCancelKeysReachTheLogicWhichEndsTheWindow) {
    ManageOptionWindow window;
    QList<int> commands;
    window.SetCommandHandler([&](int id) { commands << id; });
    window.Enable(kRegistryButton, false);
    window.show();
    for (int id : {kRouterButton, kRegistryButton, kConsoleButton, kSaveButton, kCancelButton})
        QTest::mouseClick(window.Control(id), Qt::LeftButton, {}, QPoint(5, 5));
    // The save and cancel clicks above left the window open, as the handler only records them, so
    // Esc and close still reach a live window. Five clicks give four commands and these two make
    // six.
    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();
    // The disabled registry button sends nothing; Esc and the close box are the cancel.
    EXPECT_EQ(commands, (QList<int>{kRouterButton, kConsoleButton, kSaveButton, kCancelButton,
                                    kCancelButton, kCancelButton}));
    EXPECT_TRUE(window.isVisible());  // ending is the logic's decision

    commands.clear();
    // The key goes to an edit field and not to the window, which shows that Enter saves while the
    // user is still typing in a field.
    QTest::keyClick(window.Control(kRedialSecondsEdit), Qt::Key_Return);
    EXPECT_EQ(commands, QList<int>{kSaveButton});  // Enter saves

    // The one call here that closes the window; true becomes the Accepted result.
    window.EndDialog(true);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST(ManageOptionWindow, TheLetterListAndTheFields) {
    ManageOptionWindow window;
    for (const char* letter : {"A", "B", "C"}) window.AddString(kHotKeyList, letter);
    window.SetCurSel(kHotKeyList, 2);
    EXPECT_EQ(window.GetCurSel(kHotKeyList), 2);
    EXPECT_EQ(window.ItemText(kHotKeyList, 2), "C");
    // With three letters the valid indexes are 0 to 2. An index beyond them clears the selection,
    // which then reads as -1, instead of keeping the old 2.
    window.SetCurSel(kHotKeyList, 26);
    EXPECT_EQ(window.GetCurSel(kHotKeyList), -1);

    window.SetText(kRedialSecondsEdit, "30");
    EXPECT_EQ(window.Text(kRedialSecondsEdit), "30");
    window.SetChecked(kBootStartBox, true);
    EXPECT_TRUE(window.IsChecked(kBootStartBox));
    // Checking one box must leave the others alone, and this one starts unchecked.
    EXPECT_FALSE(window.IsChecked(kRedialBox));
}

}  // namespace
}  // namespace nuv
