/*
 * Checks the login window as a plain surface for logic that lives elsewhere: controls are found by
 * identifier, and what the user does comes back through command, cancel and tab handlers. Changes
 * that the logic makes itself, such as filling a list or selecting a tab, must not be reported
 * back to it. The last tests cover the board panes, which load their pages through a fetch
 * function passed in at construction, pass chosen links to another, and must end their workers
 * when destroyed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include "login/LoginView.h"
#include "platform/TextCodec.h"
#include "ui/GdiPlusButton.h"
#include "ui/LoginWindow.h"

namespace nuv {
namespace {

using namespace login_ids;

TEST(LoginWindow, EveryControlHasItsIdAndText) {
    // An empty board source is enough here, since no panes are created and nothing is fetched.
    LoginWindow window({});
    EXPECT_EQ(window.windowTitle(), "누브존 - 로그인");
    const std::pair<int, const char*> labelled[] = {
        {kLoginButton, "로그인"},
        {kSaveBox, "아이디/패스워드 저장"},
        {kPptpRadio, "PPTP"},
        {kOpenVpnRadio, "OpenVPN"},
        {kL2tpRadio, "L2TP"},
        {kLineCheckButton, "인터넷 회선 점검"},
        {kHelpBoardButton, "연결이 안되세요"},
        {kOptionsButton, "설정"},
        {kRegisterButton, "회원가입"},
        {kLostPasswordButton, "ID/PW찾기"},
    };
    for (const auto& [id, text] : labelled) {
        ASSERT_NE(window.Control(id), nullptr) << id;
        EXPECT_EQ(window.Text(id), QString::fromUtf8(text)) << id;
    }
    // The cast checks the control's class as well as its presence; the tooltip text is read
    // through that class.
    auto* lineCheck = qobject_cast<CGdiPlusButton*>(window.Control(kLineCheckButton));
    ASSERT_NE(lineCheck, nullptr);
    EXPECT_EQ(lineCheck->TooltipText(), "연결이 안되는 이유를 알아볼까요?");
    ASSERT_NE(qobject_cast<QLineEdit*>(window.Control(kIdEdit)), nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(window.Control(kPasswordEdit))->echoMode(),
              QLineEdit::Password);
    EXPECT_NE(qobject_cast<QComboBox*>(window.Control(kProductList)), nullptr);
    EXPECT_NE(qobject_cast<QComboBox*>(window.Control(kServerList)), nullptr);
    EXPECT_NE(window.Control(kBoardTabs), nullptr);
}

TEST(LoginWindow, EnterLogsInAndEscOrCloseAskTheLogic) {
    LoginWindow window({});
    QList<int> commands;
    int cancels = 0;
    window.SetCommandHandler([&](int id) { commands << id; });
    window.SetCancelHandler([&] { ++cancels; });
    window.show();

    QTest::keyClick(window.Control(kIdEdit), Qt::Key_Return);
    // Key_Return is the main key and Key_Enter the one on the keypad; both must log in, from
    // either edit.
    QTest::keyClick(window.Control(kPasswordEdit), Qt::Key_Enter);
    EXPECT_EQ(commands, (QList<int>{kLoginButton, kLoginButton}));

    QTest::keyClick(&window, Qt::Key_Escape);
    // Escape and close() each call the cancel handler once and leave the window open, hence two
    // cancels.
    window.close();
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(window.isVisible());  // ending is the logic's decision
    window.EndDialog();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

TEST(LoginWindow, ClicksReachTheLogicByIdentifier) {
    LoginWindow window({});
    QList<int> commands;
    window.SetCommandHandler([&](int id) { commands << id; });
    window.show();
    // Clicks near the top left corner: a check box or radio button takes clicks only on its mark
    // and label, so the centre of a wide one could miss.
    for (int id : {kSaveBox, kOpenVpnRadio, kLineCheckButton, kHelpBoardButton, kOptionsButton,
                   kRegisterButton, kLostPasswordButton})
        QTest::mouseClick(window.Control(id), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(commands, (QList<int>{kSaveBox, kOpenVpnRadio, kLineCheckButton, kHelpBoardButton,
                                    kOptionsButton, kRegisterButton, kLostPasswordButton}));
    EXPECT_TRUE(window.IsChecked(kOpenVpnRadio));

    // Only the subscriber's choice in the product list is a change; the logic's is not.
    commands.clear();
    window.AddString(kProductList, "고정IP");
    window.AddString(kProductList, "유동IP");
    // A Qt combo box selects the first item added to an empty list by itself; the window must not
    // let that stand as a choice.
    EXPECT_EQ(window.GetCurSel(kProductList), -1);  // added items are not selected
    window.SetCurSel(kProductList, 1);
    // No items were added to the server list, so index 3 does not exist.
    window.SetCurSel(kServerList, 3);  // outside the list: nothing selected
    EXPECT_EQ(window.GetCurSel(kServerList), -1);
    EXPECT_TRUE(commands.isEmpty());
    auto* products = qobject_cast<QComboBox*>(window.Control(kProductList));
    // Qt emits activated for a user's choice and not for a change made in code, so emitting it
    // stands for the subscriber picking an item.
    Q_EMIT products->activated(0);
    EXPECT_EQ(commands, QList<int>{kProductList});
}

TEST(LoginWindow, TabChangeTellsTheLogicTheOldThenTheNewTab) {
    LoginWindow window({});
    QList<int> seen;
    // The first handler notes the tab as -tab - 1, so that even tab 0 gives a negative number:
    // leaving tab 0 gives -1, while arriving at tab 1 gives 1. The sign thus shows which handler
    // ran, and the list shows in what order.
    window.SetTabHandlers([&] { seen << -window.CurrentTab() - 1; },
                          [&] { seen << window.CurrentTab(); });
    window.InsertTab(0, "공지사항");
    window.InsertTab(1, "FAQ");
    window.SelectTab(0);
    EXPECT_TRUE(seen.isEmpty());  // the logic's own changes are not reported
    window.show();
    auto* bar = window.Control(kBoardTabs)->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->tabText(1), "FAQ");
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(seen, (QList<int>{-1, 1}));  // changing while tab 0, changed to tab 1
}

TEST(LoginWindow, PanesShowTheirBoardAndSendOnlyWebLinksToTheBrowser) {
    QStringList opened;
    QList<BoardPage> fetched;
    BoardSource boards;
    boards.fetch = [](const BoardPage& page, const std::atomic<bool>&) {
        FetchedPage answer;
        // Only the notice page loads, so one run covers both a good and a failed pane.
        answer.ok = page.url.contains("notice");
        // The text is converted to the ANSI code page to go with the charset in the content type.
        // One link is a web path, the other a local file.
        answer.body = "<a href=\"/bbs/view.php?id=3\">" + WideToAnsi("공지 하나") +
                      "</a> <a href=\"file:///etc/passwd\">x</a>";
        answer.contentType = "text/html; charset=euc-kr";
        return answer;
    };
    boards.openLink = [&](const QString& url) { opened << url; };
    LoginWindow window(boards);
    window.CreatePanes(NoticeBoard("web.example"), FaqBoard("web.example"));
    BoardPane* notice = window.Pane(kNoticePane);
    BoardPane* faq = window.Pane(kFaqPane);
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(faq, nullptr);
    EXPECT_EQ(notice->parentWidget(), window.Control(kBoardTabs));
    EXPECT_EQ(notice->pos(), QPoint(1, 20));
    for (BoardPane* pane : {notice, faq}) {
        // A page may finish before the spy exists, and waiting would then run out its five seconds
        // for a signal already gone; so the state is checked first.
        if (!pane->finished()) {
            EXPECT_TRUE(QSignalSpy(pane, &BoardPane::pageFinished).wait(5000));
        }
    }
    EXPECT_EQ(notice->toPlainText(), "공지 하나 x");
    EXPECT_TRUE(faq->toPlainText().isEmpty());  // a failed load leaves the pane empty

    // The path is relative and must be completed with the board's host before it is opened. The
    // file link after it must not reach openLink, so opened holds one entry.
    Q_EMIT notice->anchorClicked(QUrl("/bbs/view.php?id=3"));
    Q_EMIT notice->anchorClicked(QUrl("file:///etc/passwd"));
    EXPECT_EQ(opened, QStringList{"http://web.example/bbs/view.php?id=3"});

    window.ShowPane(kFaqPane, true);
    window.DestroyPanes();
    EXPECT_EQ(window.Pane(kNoticePane), nullptr);
}

TEST(LoginWindow, DestroyingAPaneEndsItsFetch) {
    BoardSource boards;
    // Acts as a server that never answers: the cancel flag, looked at every 5 ms, is the one way
    // out of the loop. If destroying the panes did not set it, the test would hang rather than
    // fail.
    boards.fetch = [](const BoardPage&, const std::atomic<bool>& cancel) {
        while (!cancel.load()) QThread::msleep(5);
        return FetchedPage{};
    };
    LoginWindow window(boards);
    window.CreatePanes(NoticeBoard("web.example"), FaqBoard("web.example"));
    window.DestroyPanes();  // returns only once both workers have seen the cancel
    EXPECT_EQ(window.Pane(kFaqPane), nullptr);
}

}  // namespace
}  // namespace nuv
