/*
 * Measures where the main window's controls stand and how they move when its height changes. Each
 * test starts from the window shown at 363 by 450, takes control rectangles in window coordinates,
 * then resizes, hides controls or sets texts and compares. Extra height goes to the list alone,
 * and the rows beneath it shift down by the same amount. Sizes and moves may take effect only
 * after events have run, so the tests wait for a condition or process events before measuring.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "app/ControlIds.h"
#include "ui/MainWindow.h"
#include "ui/WidgetResizer.h"

namespace nuv {
namespace {

// Maps to the window's coordinates, so controls with different parents can be compared directly.
QRect Place(const MainWindow& window, int id) {
    const QWidget* control = window.Control(id);
    return QRect(control->mapTo(&window, QPoint(0, 0)), control->size());
}

// The main window shown at its smallest size, as a subscriber may leave it.
class MainWindowLayout : public testing::Test {
protected:
    void SetUp() override {
        window.resize(363, 450);
        window.show();
        // A failed ASSERT in SetUp skips the test body, so no test measures a window that never
        // reached its starting size.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(363, 450); }));
    }

    // Waits until the new size has taken effect. An ASSERT here ends only this helper, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void ResizeTo(int height) {
        window.resize(363, height);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(363, height); }));
    }

    MainWindow window;
};

TEST_F(MainWindowLayout, TallerByTwoHundredTheListGrowsAndEverythingBelowMovesDown) {
    const QRect list = Place(window, ids::kIpList);
    const int below[] = {ids::kStatusText, ids::kCheckAllBox,  ids::kIntervalSlider,
                         ids::kLogLink,    ids::kExpiryText,   ids::kRandomOrderButton,
                         ids::kMemoButton, ids::kUsageTimeText};
    std::map<int, QRect> before;
    for (int id : below) before[id] = Place(window, id);
    const QRect topButton = Place(window, ids::kSwitchIpButton);

    ASSERT_NO_FATAL_FAILURE(ResizeTo(650));
    // Only the bottom edge moves, by 650 - 450 = 200; the top, left and right edges stay.
    EXPECT_EQ(Place(window, ids::kIpList), list.adjusted(0, 0, 0, 200));
    for (int id : below) EXPECT_EQ(Place(window, id), before[id].translated(0, 200)) << id;
    EXPECT_EQ(Place(window, ids::kSwitchIpButton), topButton);

    // Nothing the list's stretching passes over: it ends above every control below it.
    for (int id : below) EXPECT_LT(Place(window, ids::kIpList).bottom(), before[id].top() + 200);
}

TEST_F(MainWindowLayout, ControlsKeepTheirPlacesWhenTheDynamicOnesAreHidden) {
    const QRect list = Place(window, ids::kIpList);
    const QRect checkAll = Place(window, ids::kCheckAllBox);
    for (int id : {ids::kDynamicProductText, ids::kExpiryText, ids::kRandomOrderButton,
                   ids::kResetHistoryButton})
        window.Show(id, false);
    // Lets a layout pass caused by the hiding run first; measuring at once could miss a shift.
    QCoreApplication::processEvents();
    EXPECT_EQ(Place(window, ids::kIpList), list);
    EXPECT_EQ(Place(window, ids::kCheckAllBox), checkAll);
}

TEST_F(MainWindowLayout, TheOutsideAddressSitsBesideTheCurrentOneWithRoomForAnyAddress) {
    // The longest form of a dotted address, so that shorter ones fit as well.
    window.SetText(ids::kCurrentIpText, "255.255.255.255");
    window.SetText(ids::kOutsideIpText, "외부 255.255.255.255");
    QCoreApplication::processEvents();
    const auto* current = qobject_cast<QLabel*>(window.Control(ids::kCurrentIpText));
    const auto* outside = qobject_cast<QLabel*>(window.Control(ids::kOutsideIpText));
    ASSERT_TRUE(current && outside);
    const QRect currentPlace = Place(window, ids::kCurrentIpText);
    const QRect outsidePlace = Place(window, ids::kOutsideIpText);
    // The centres may differ by up to two pixels, which leaves room for labels of slightly
    // different height.
    EXPECT_LT(std::abs(outsidePlace.center().y() - currentPlace.center().y()), 3);
    // Compared with the end of the current address's text, not of its label, whose box may be
    // wider than what it shows.
    EXPECT_GE(outsidePlace.left(),
              currentPlace.left() + current->fontMetrics().horizontalAdvance(current->text()));
    EXPECT_GE(outsidePlace.width(), outside->fontMetrics().horizontalAdvance(outside->text()));
    EXPECT_LE(outsidePlace.right(), window.width());
    // It moves with the rows below the list.
    ASSERT_NO_FATAL_FAILURE(ResizeTo(650));
    EXPECT_EQ(Place(window, ids::kOutsideIpText), outsidePlace.translated(0, 200));
}

TEST_F(MainWindowLayout, TheWindowKeepsItsWidthAndItsSmallestHeight) {
    EXPECT_EQ(window.minimumSize(), QSize(363, 450));
    EXPECT_EQ(window.maximumWidth(), 363);
    // Breaks both limits at once: 500 must come back to the fixed width of 363, and 300 to the
    // smallest height of 450.
    window.resize(500, 300);
    // A fixed wait, because the size expected afterwards is the one the window already had, so
    // there is no change to wait for.
    QTest::qWait(50);
    EXPECT_EQ(window.size(), QSize(363, 450));
}

TEST_F(MainWindowLayout, EveryLayoutPassAndEveryMoveIsAnnounced) {
    QSignalSpy applied(&window, &MainWindow::LayoutApplied);
    ASSERT_NO_FATAL_FAILURE(ResizeTo(600));
    // At least one, since a single resize may take several layout passes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return applied.count() >= 1; }));

    // Emptied so that the resize's announcements do not count for the move, which leaves the size
    // alone.
    applied.clear();
    window.move(window.pos() + QPoint(30, 20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return applied.count() >= 1; }));
}

TEST_F(MainWindowLayout, TheResizeGripShowsInTheBottomRightCorner) {
    auto* resizer = window.findChild<WidgetResizer*>();
    ASSERT_NE(resizer, nullptr);
    const CGripperPanel* grip = resizer->Resizer().ResizeGrip();
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->IsVisible());
    ASSERT_NO_FATAL_FAILURE(ResizeTo(650));
    // The same grip is read again after the resize. Its right and bottom are the window's full 363
    // and 650, one past the last pixel, unlike QRect::right(), which would give 362.
    EXPECT_EQ(grip->Area().right, 363);
    EXPECT_EQ(grip->Area().bottom, 650);
}

}  // namespace
}  // namespace nuv
