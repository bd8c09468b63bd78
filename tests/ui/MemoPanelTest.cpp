#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "listctrl/ListCtrlModel.h"
#include "ui/ListCtrlEx.h"
#include "ui/MemoPanel.h"

namespace nuv {
namespace {

// The IP list in a small window, with many more rows than it shows, and the memo pane beside
// it with one memo row per address.
struct PaneBesideList {
    static constexpr int kRows = 40;

    PaneBesideList() {
        ipList.InsertColumn(0, "IP", 125);
        memos.InsertColumn(0, "메모 - 더블클릭 : 수정", 278);
        for (int r = 0; r < kRows; ++r) {
            ipList.InsertRow(r, QStringLiteral("10.0.0.%1").arg(r + 1));
            memos.InsertRow(r, QStringLiteral("memo %1").arg(r + 1));
        }
        ipView.resize(340, 200);
        ipView.show();
        pane = std::make_unique<MemoPanel>(&ipView, &ipView, memos);
    }

    QScrollBar* IpBar() const { return ipView.verticalScrollBar(); }
    QScrollBar* MemoBar() const { return pane->MemoListView()->verticalScrollBar(); }

    ListCtrlModel ipList;
    ListCtrlModel memos;
    ListCtrlEx ipView{ipList};
    std::unique_ptr<MemoPanel> pane;
};

TEST(MemoPanel, IsACaptionlessToolWindowPlacedWhereTheLogicSays) {
    PaneBesideList p;
    EXPECT_FALSE(p.pane->isVisible());
    EXPECT_TRUE(p.pane->isWindow());
    EXPECT_TRUE(p.pane->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(p.pane->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    p.pane->Place(QRect(293, 90, 300, 240));
    p.pane->ShowPanel(true);
    EXPECT_TRUE(p.pane->isVisible());
    EXPECT_EQ(p.pane->geometry(), QRect(293, 90, 300, 240));
    EXPECT_EQ(p.pane->MemoListView()->geometry(), QRect(0, 0, 300, 240));
    p.pane->ShowPanel(false);
    EXPECT_FALSE(p.pane->isVisible());
}

TEST(MemoPanel, ScrollsInStepWithTheIpListWhicheverListMoves) {
    PaneBesideList p;
    // Rows as high as the IP list's, so each memo stands beside its address.
    EXPECT_EQ(p.pane->MemoListView()->verticalHeader()->defaultSectionSize(),
              p.ipView.verticalHeader()->defaultSectionSize());
    ASSERT_GT(p.IpBar()->maximum(), 10);
    // The pane opens at the IP list's position.
    p.IpBar()->setValue(7);
    p.pane->Place(QRect(0, 0, 300, 200));
    p.pane->ShowPanel(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.MemoBar()->maximum() > 10; }));
    EXPECT_EQ(p.MemoBar()->value(), 7);

    p.IpBar()->setValue(12);
    EXPECT_EQ(p.MemoBar()->value(), 12);
    p.MemoBar()->setValue(3);
    EXPECT_EQ(p.IpBar()->value(), 3);
    EXPECT_EQ(p.pane->MemoListView()->rowAt(0), p.ipView.rowAt(0));
}

}  // namespace
}  // namespace nuv
