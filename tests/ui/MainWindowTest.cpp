/*
 * Drives the real main window through its identifiers and its two handlers, and checks that it
 * decides nothing by itself. Input goes in as simulated keys and clicks or through SetText, and
 * results come back from Text, IsChecked, the geometry and what the handlers recorded. A handler
 * has to be set before the window is shown if the test wants what showing it sends. The message
 * box prompt is covered here as well, in the case where no one can answer it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/ControlIds.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxPrompt.h"

namespace nuv {
namespace {

// The cancel handler only counts, so nothing hides the window and it is still there for the next
// key. The two Enter keys must leave the result and the count at zero, then Esc and close add one
// each, which makes 2.
TEST(MainWindow, EnterDoesNothingAndEscOrCloseOnlyAskTheLogicToHide) {
    MainWindow window;
    int cancels = 0;
    window.SetCancelHandler([&] { ++cancels; });
    window.show();

    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Enter);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.result(), 0);
    EXPECT_EQ(cancels, 0);

    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(window.isVisible());  // hiding is the logic's decision, not the widget's
}

// Minimum and maximum width are both 363, which fixes the width, while the height only has a lower
// bound. A resize to 800 x 700 is therefore cut to 363 x 700.
TEST(MainWindow, GrowsOnlyInHeight) {
    MainWindow window;
    EXPECT_EQ(window.minimumSize(), QSize(363, 450));
    EXPECT_EQ(window.maximumWidth(), 363);
    window.resize(800, 700);
    EXPECT_EQ(window.size(), QSize(363, 700));
}

TEST(MainWindow, ControlsAreReachedByIdentifier) {
    MainWindow window;
    EXPECT_EQ(window.Text(ids::kStatusText), "준비중..");
    window.SetText(ids::kCurrentIpText, "1.2.3.4");
    EXPECT_EQ(window.Text(ids::kCurrentIpText), "1.2.3.4");
    EXPECT_EQ(window.Text(99999), "");  // an unknown id is ignored
    window.SetText(99999, "x");
}

// Show has to return by itself here: a box that waited for a click would hang the run. The answer
// follows the button set, Yes for YesNo and Ok for OkCancel.
TEST(MessageBoxPrompt, AnswersWithTheDefaultButtonWhenNobodyCanSeeTheBox) {
    MessageBoxPrompt prompt("NuvClient");
    EXPECT_EQ(prompt.Show({"t", {}, PromptIcon::Information, PromptButtons::YesNo, true}),
              PromptAnswer::Yes);
    EXPECT_EQ(prompt.Show({"t", {}, PromptIcon::None, PromptButtons::OkCancel, false}),
              PromptAnswer::Ok);
}

}  // namespace
}  // namespace nuv

namespace nuv {
namespace {

TEST(MainWindow, EveryControlOfTheWindowIsThereWithItsText) {
    MainWindow window;
    const std::pair<int, const char*> controls[] = {
        {ids::kSwitchIpButton, "IP변경"},   {ids::kOptionsButton, "옵션"},
        {ids::kPurchaseButton, "연장/결재"}, {ids::kInquiryButton, "1:1문의"},
        {ids::kLogoutButton, "로그아웃"},    {ids::kRandomOrderButton, "무작위"},
        {ids::kResetHistoryButton, "초기화"}, {ids::kCheckAllBox, "전체체크"},
        {ids::kStateLabel, "접속상태"},      {ids::kStatusText, "준비중.."},
        {ids::kCurrentIpLabel, "현재 IP"},   {ids::kCurrentIpText, "0.0.0.0"},
        {ids::kUsageTimeLabel, "사용시간"},  {ids::kUsageTimeText, "00:00:00"},
        {ids::kBadIpReportButton, "불량IP신고"}, {ids::kMemoButton, "IP별 메모"},
        {ids::kPrivateBrowserButton, "InPrivate"}, {ids::kAutoChangeBox, "IP자동변경"},
        {ids::kDynamicProductText, ""},     {ids::kExpiryText, ""},
        {ids::kIntervalMinutesEdit, ""},    {ids::kInternetBlockedText, ""},
    };
    for (const auto& [id, text] : controls) {
        // A missing control ends the test at once, since its text could not be read sensibly,
        // while a wrong text is only noted and the loop goes on. The id in the message tells which
        // row failed.
        ASSERT_NE(window.Control(id), nullptr) << id;
        EXPECT_EQ(window.Text(id), QString::fromUtf8(text)) << id;
    }
    // The slider and the list have no caption to compare, so only their presence is checked.
    EXPECT_NE(window.Control(ids::kIntervalSlider), nullptr);
    EXPECT_NE(window.Control(ids::kIpList), nullptr);
    EXPECT_TRUE(window.Text(ids::kLogLink).contains("로그"));
}

TEST(MainWindow, TheBlockedNoteStandsBesideTheConnectionState) {
    MainWindow window;
    window.show();
    window.SetText(ids::kInternetBlockedText, "인터넷 차단 중");
    // The new text changes the size the note asks for, and the layout answers that through posted
    // events. Without running them the rectangles below could still be the old ones.
    QApplication::processEvents();
    const QRect state = window.Control(ids::kStatusText)->geometry();
    const QRect note = window.Control(ids::kInternetBlockedText)->geometry();
    EXPECT_EQ(window.Text(ids::kInternetBlockedText), "인터넷 차단 중");
    EXPECT_GE(note.left(), state.right());
    // The two vertical ranges overlap, which is what standing on one row means here; the tops need
    // not be equal.
    EXPECT_TRUE(note.top() < state.bottom() && state.top() < note.bottom());
}

TEST(MainWindow, ClicksReachTheLogicAsCommands) {
    MainWindow window;
    QList<int> commands;
    window.SetCommandHandler([&](int id) { commands << id; });
    window.show();
    QTest::mouseClick(window.Control(ids::kLogoutButton), Qt::LeftButton);
    QTest::mouseClick(window.Control(ids::kAutoChangeBox), Qt::LeftButton);
    // Showing the window draws the interval slider, which the logic hears about first.
    EXPECT_EQ(commands,
              (QList<int>{ids::kIntervalSlider, ids::kLogoutButton, ids::kAutoChangeBox}));
    // The click also toggled the box itself, so the logic can read the new state when the command
    // arrives.
    EXPECT_TRUE(window.IsChecked(ids::kAutoChangeBox));
}

}  // namespace
}  // namespace nuv
