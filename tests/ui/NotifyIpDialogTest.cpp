/*
 * Tests the report window and the address field it includes separately from each other. The window
 * is checked for its texts, for sending the id of each clicked button to the command handler, and
 * for converting line breaks on the way in and out. The address field is checked in both
 * directions, from a number to four texts and from typed keys back to a number.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/NotifyIpView.h"
#include "ui/IpAddressEdit.h"
#include "ui/NotifyIpDialog.h"

namespace nuv {
namespace {

using namespace report_ids;

// Gives the captions in the order of the ids. Each id must belong to a button, as the cast result
// is used without a check.
QStringList Texts(const NotifyIpDialog& window, std::initializer_list<int> ids) {
    QStringList texts;
    for (int id : ids) texts << qobject_cast<QAbstractButton*>(window.Control(id))->text();
    return texts;
}

TEST(NotifyIpDialog, ShowsTheReportWindowsTextsAndForwardsClicksById) {
    NotifyIpDialog window;
    std::vector<int> commands;
    window.SetCommandHandler([&](int id) { commands.push_back(id); });
    EXPECT_EQ(window.windowTitle(), "불량IP신고");
    QStringList groups;
    for (const QGroupBox* box : window.findChildren<QGroupBox*>()) groups << box->title();
    EXPECT_EQ(groups, (QStringList{"신고분류", "아이피 주소", "신고 이유를 상세히 기재해 주세요"}));
    EXPECT_EQ(Texts(window, {1090, 1091, 1092, 1093, kSendButton, kCancelButton}),
              (QStringList{"사이트 접속불가", "게임 접속불가", "마케팅 미노출", "기타",
                           "불량 IP 신고", "취소"}));
    EXPECT_TRUE(qobject_cast<QPushButton*>(window.Control(kSendButton))->isDefault());

    qobject_cast<QAbstractButton*>(window.Control(1092))->click();
    qobject_cast<QAbstractButton*>(window.Control(kSendButton))->click();
    EXPECT_EQ(commands, (std::vector<int>{1092, kSendButton}));
    // The logic can take the choice back: nothing chosen again.
    window.SetChecked(1092, false);
    // Qt refuses to uncheck the chosen button of an exclusive radio group through a plain
    // setChecked(false), so this holds only if the window does more than pass the call on.
    EXPECT_FALSE(qobject_cast<QRadioButton*>(window.Control(1092))->isChecked());
}

TEST(NotifyIpDialog, TheReasonReadsWithWindowsLineBreaks) {
    NotifyIpDialog window;
    window.SetText(kReason, "첫 줄\r\n둘째 줄");
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(window.Control(kReason))->toPlainText(),
              "첫 줄\n둘째 줄");
    // The editor keeps bare \n, and reading through the window puts the \r\n back, so the logic
    // gets the same text it set.
    EXPECT_EQ(window.Text(kReason), "첫 줄\r\n둘째 줄");
}

TEST(IpAddressEdit, FourFieldsMakeOneAddressAndEmptyFieldsReadAsZero) {
    IpAddressEdit edit;
    // The highest byte is the first field: CB is 203, 00 is 0, 71 is 113 and 0A is 10.
    edit.SetAddress(0xCB00710A);
    QStringList fields;
    for (const QLineEdit* field : edit.findChildren<QLineEdit*>()) fields << field->text();
    EXPECT_EQ(fields, (QStringList{"203", "0", "113", "10"}));
    EXPECT_EQ(edit.Address(), 0xCB00710Au);

    for (QLineEdit* field : edit.findChildren<QLineEdit*>()) field->clear();
    EXPECT_EQ(edit.Address(), 0u);

    // Typing moves on after three digits or a dot; a number above 255 becomes 255.
    edit.show();
    // Qt reports a focus widget only for the active window, and the typing below asks for it.
    QApplication::setActiveWindow(&edit);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.FocusFirstField();
    // The focus widget is asked for anew before each part because the typing moves it. 192 leaves
    // the first field by its third digit, 1 leaves the second by the dot, 300 turns into 255 and
    // leaves the third, and 7 stays in the last: C0, 01, FF, 07.
    QTest::keyClicks(QApplication::focusWidget(), "192");
    QTest::keyClicks(QApplication::focusWidget(), "1.");
    QTest::keyClicks(QApplication::focusWidget(), "300");
    QTest::keyClicks(QApplication::focusWidget(), "7");
    EXPECT_EQ(edit.Address(), 0xC001FF07u) << Qt::hex << edit.Address();
}

}  // namespace
}  // namespace nuv
