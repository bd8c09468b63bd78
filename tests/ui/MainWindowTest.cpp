#include <gtest/gtest.h>

#include <QTest>

#include "app/ControlIds.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxPrompt.h"

namespace nuv {
namespace {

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

TEST(MessageBoxPrompt, AnswersWithTheDefaultButtonWhenNobodyCanSeeTheBox) {
    MessageBoxPrompt prompt("NuvClient");
    EXPECT_EQ(prompt.Show({"t", {}, PromptIcon::Information, PromptButtons::YesNo, true}),
              PromptAnswer::Yes);
    EXPECT_EQ(prompt.Show({"t", {}, PromptIcon::None, PromptButtons::OkCancel, false}),
              PromptAnswer::Ok);
}

}  // namespace
}  // namespace nuv
