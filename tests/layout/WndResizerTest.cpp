/*
 * Checks how CWndResizer places a window's controls, with a fake host standing in for a real
 * window. The host supplies the client and control rectangles, and the resizer answers through
 * MoveControls, MoveControlNow and Invalidate, whose arguments are recorded for the assertions.
 * The fake never writes a move back to its control map, so that map keeps the reference
 * arrangement and expected places are computed from it. A test changes the client size first and
 * calls UpdateLayout afterwards, because the resizer learns the size from the host.
 */
#include <gtest/gtest.h>

#include <map>

#include "layout/CWndResizer.h"

namespace nuv {
namespace {

// A window as the resizer sees it, recording what the resizer asks of it.
class FakeWindow final : public ResizerHost {
public:
    PanelRect client{0, 0, 363, 450};
    std::map<int, PanelRect> controls;
    // One entry for each MoveControls call, so its size is the number of batches sent.
    std::vector<std::vector<ControlPlacement>> batches;
    std::vector<ControlPlacement> movedAtOnce;
    std::vector<PanelRect> invalidated;
    int controlQuestions = 0;

    PanelRect ClientArea() const override { return client; }
    std::optional<PanelRect> ControlArea(int id) const override {
        ++const_cast<FakeWindow*>(this)->controlQuestions;
        const auto it = controls.find(id);
        // An unknown id gives nullopt, which GetUIPanel turns into a null panel, as with id 4242
        // below.
        if (it == controls.end()) return std::nullopt;
        return it->second;
    }
    PanelSize GripSize() const override { return {14, 14}; }
    void MoveControls(const std::vector<ControlPlacement>& batch) override {
        batches.push_back(batch);
    }
    void MoveControlNow(const ControlPlacement& placement) override {
        movedAtOnce.push_back(placement);
    }
    void Invalidate(const PanelRect& area) override { invalidated.push_back(area); }

    // Where the last layout pass put a control.
    PanelRect Placed(int id) const {
        // Reads the last batch alone, so a layout pass must have sent one before this is called.
        for (const ControlPlacement& p : batches.back())
            if (p.controlId == id) return p.area;
        // ADD_FAILURE marks the test as failed but does not leave the function, so a rectangle
        // still has to be returned.
        ADD_FAILURE() << "control " << id << " was not moved";
        return {};
    }
};

class RecordingPainter final : public PanelPainter {
public:
    std::vector<PanelRect> grips;
    void DrawSizeGrip(const PanelRect& area) override { grips.push_back(area); }
};

constexpr int kList = 1019;
// The height at which the list stops shrinking though the fixture sets no minimum; its MinSize
// reads 10 by 10.
constexpr int kListMinimum = 10;
// Controls below the list, in the main window's arrangement: the status text, a button, the
// slider and the product text.
constexpr int kBelowList[] = {1032, 1077, 1074, 1082};

// Moves a rectangle up or down and keeps its size: {8, 290, 180, 306} with dy 150 becomes {8, 440,
// 180, 456}.
PanelRect Shifted(PanelRect r, int dy) {
    return {r.left, r.top + dy, r.right, r.bottom + dy};
}

// The main window at its reference size: the list stretches between its top and bottom
// margins, everything below it follows the bottom edge.
class MainWindowLayout : public testing::Test {
protected:
    // Hook has to come before GetUIPanel, which returns null without a window, and the results are
    // used here unchecked.
    void SetUp() override {
        // 1068 is in the window but gets no panel here, so it stays out of the batches until a
        // test asks for its panel.
        window.controls = {{kList, {8, 40, 355, 280}}, {1032, {70, 380, 355, 398}},
                           {1077, {8, 430, 120, 442}}, {1074, {150, 410, 355, 428}},
                           {1082, {8, 290, 180, 306}}, {1068, {8, 312, 80, 340}}};
        ASSERT_TRUE(resizer.Hook(window));
        // Anchoring both edges keeps both margins, so the height takes up the change: at a client
        // height of 650 the bottom goes from 280 to 480 and the top stays at 40.
        resizer.GetUIPanel(kList)->SetAnchor(kAnchorTop | kAnchorBottom);
        for (int id : kBelowList) resizer.GetUIPanel(id)->SetAnchor(kAnchorBottom);
        resizer.SetShowResizeGrip(true);
    }

    void Resize(int width, int height) {
        window.client = {0, 0, width, height};
        resizer.UpdateLayout();
    }

    // Declared before the resizer and therefore destroyed after it, so the hooked resizer does not
    // outlive its host.
    FakeWindow window;
    CWndResizer resizer;
};

TEST_F(MainWindowLayout, ATallerWindowMovesTheControlsBelowDownAndStretchesTheList) {
    for (int d : {1, 200}) {
        SCOPED_TRACE(d);
        // The second pass starts from a height of 451, yet its result is again the reference
        // rectangle moved by the full 200.
        Resize(363, 450 + d);
        const PanelRect list = window.controls[kList];
        EXPECT_EQ(window.Placed(kList),
                  (PanelRect{list.left, list.top, list.right, list.bottom + d}));
        for (int id : kBelowList) EXPECT_EQ(window.Placed(id), Shifted(window.controls[id], d));
    }
    // One batch a pass, every control of the tree in it.
    EXPECT_EQ(window.batches.size(), 2u);
    // The list and the four controls below it make five; the grip is shown too, but it is drawn
    // and is no control to move.
    EXPECT_EQ(window.batches.back().size(), 1u + std::size(kBelowList));
    EXPECT_TRUE(window.movedAtOnce.empty());
}

TEST_F(MainWindowLayout, BelowTheListsMinimumTheListStopsAndTheRestFollowsTheBottom) {
    const PanelRect list = window.controls[kList];
    // The list is 240 high, so the client becomes 210. Following the edge, the list's bottom would
    // be 280 - 240 = 40, equal to its top; the minimum puts it at 50 instead.
    const int tooShort = 450 - list.Height();  // the list would have no height left
    Resize(363, tooShort);
    EXPECT_EQ(window.Placed(kList),
              (PanelRect{list.left, list.top, list.right, list.top + kListMinimum}));
    // The shift is -240, which takes 1082 to {8, 50, 180, 66}, right under the stopped list.
    for (int id : kBelowList)
        EXPECT_EQ(window.Placed(id), Shifted(window.controls[id], tooShort - 450));
}

TEST_F(MainWindowLayout, TheRootsLimitsHoldTheLayoutWhenTheWindowPassesThem) {
    ASSERT_TRUE(resizer.Root().SetMinSize({363, 450}));
    ASSERT_TRUE(resizer.Root().SetMaxSize({363, 600}));
    // The layout is made for the limited size, not the real one: 300 by 300 counts as 363 by 450,
    // so nothing moves, and below a height of 900 counts as 600, a shift of 150.
    Resize(300, 300);
    for (int id : kBelowList) EXPECT_EQ(window.Placed(id), window.controls[id]);
    EXPECT_EQ(window.Placed(kList), window.controls[kList]);
    Resize(363, 900);
    for (int id : kBelowList) EXPECT_EQ(window.Placed(id), Shifted(window.controls[id], 150));
}

TEST_F(MainWindowLayout, ControlsThatAreNotAnchoredStayWhereTheyWere) {
    resizer.GetUIPanel(1068);  // registered, default anchor
    Resize(363, 650);
    EXPECT_EQ(window.Placed(1068), window.controls[1068]);
}

TEST_F(MainWindowLayout, AControlsPanelIsMadeOnceAndOnlyForControlsTheWindowHas) {
    // Counted after SetUp made its panels; neither the repeated list lookup nor the unknown ids
    // may change it.
    const std::size_t panels = resizer.Root().Children().size();
    CUIPanel* list = resizer.GetUIPanel(kList);
    EXPECT_EQ(resizer.GetUIPanel(kList), list);
    // A control's panel is named after its id in decimal.
    EXPECT_EQ(resizer.FindPanel("1019"), list);
    EXPECT_EQ(list->Area(), window.controls[kList]);

    EXPECT_EQ(resizer.GetUIPanel(4242), nullptr);
    // Asked again because the first failed lookup must not leave a panel behind for the second to
    // find.
    EXPECT_EQ(resizer.GetUIPanel(4242), nullptr);
    EXPECT_FALSE(resizer.SetAnchor(4242, kAnchorBottom));
    EXPECT_EQ(resizer.Root().Children().size(), panels);
    EXPECT_EQ(resizer.FindPanel("4242"), nullptr);
}

TEST_F(MainWindowLayout, ARefusedMinimumLeavesTheLayoutAsItWas) {
    CUIPanel* list = resizer.GetUIPanel(kList);
    // At a client height of 500 the list is 290 high, under this maximum of 300, so the maximum
    // itself does not alter the result.
    ASSERT_TRUE(list->SetMaxSize({400, 300}));
    EXPECT_FALSE(list->SetMinSize({401, 10}));
    EXPECT_EQ(list->MinSize(), (PanelSize{10, 10}));
    Resize(363, 500);  // a minimum of 401 would have widened the list past the window
    EXPECT_EQ(window.Placed(kList), (PanelRect{8, 40, 355, 330}));
}

TEST_F(MainWindowLayout, TheGripSitsInTheCornerAndFollowsIt) {
    CGripperPanel* grip = resizer.ResizeGrip();
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(resizer.FindPanel("_RESIZEGRIP"), grip);
    EXPECT_EQ(grip->Anchor(), kAnchorRight | kAnchorBottom);
    // The grip is 14 by 14, so its top-left corner is 363 - 14 = 349 and 450 - 14 = 436.
    EXPECT_EQ(grip->Area(), (PanelRect{349, 436, 363, 450}));
    EXPECT_TRUE(grip->IsVisible());

    // Drops whatever SetUp caused to be repainted, so that the comparison sees this resize alone.
    window.invalidated.clear();
    Resize(363, 650);
    EXPECT_EQ(grip->Area(), (PanelRect{349, 636, 363, 650}));
    // The corner it left and the one it took are both repainted.
    EXPECT_EQ(window.invalidated,
              (std::vector<PanelRect>{{349, 436, 363, 450}, {349, 636, 363, 650}}));

    RecordingPainter painter;
    resizer.Draw(painter);
    EXPECT_EQ(painter.grips, (std::vector<PanelRect>{{349, 636, 363, 650}}));
    resizer.SetShowResizeGrip(false);
    painter.grips.clear();
    resizer.Draw(painter);
    EXPECT_TRUE(painter.grips.empty());
}

TEST_F(MainWindowLayout, ControlsMarkedToMoveAtOnceMoveAfterTheBatch) {
    // Such a control goes through MoveControlNow and must be missing from the batch, or it would
    // be moved twice.
    resizer.GetUIPanel(1077)->SetMoveAtOnce(true);
    Resize(363, 460);
    EXPECT_EQ(window.movedAtOnce,
              (std::vector<ControlPlacement>{{1077, Shifted(window.controls[1077], 10)}}));
    for (const ControlPlacement& p : window.batches.back()) EXPECT_NE(p.controlId, 1077);
}

TEST(WndResizer, WithoutAWindowNothingIsMadeOrMoved) {
    CWndResizer resizer;
    EXPECT_EQ(resizer.GetUIPanel(1019), nullptr);
    EXPECT_EQ(resizer.ResizeGrip(), nullptr);
    resizer.UpdateLayout();
    EXPECT_TRUE(resizer.Root().Children().empty());

    // Destroyed before the resizer, being declared after it; the Unhook below ends the connection
    // before that.
    FakeWindow window;
    window.controls[1019] = {8, 40, 355, 280};
    ASSERT_TRUE(resizer.Hook(window));
    EXPECT_FALSE(resizer.Hook(window));  // once only
    ASSERT_NE(resizer.GetUIPanel(1019), nullptr);
    resizer.Unhook();
    // The panels leave the tree with the window, so a pointer taken from GetUIPanel should not be
    // kept past Unhook.
    EXPECT_TRUE(resizer.Root().Children().empty());
    EXPECT_EQ(resizer.GetUIPanel(1019), nullptr);
    resizer.UpdateLayout();
    EXPECT_TRUE(window.batches.empty());
}

TEST(WndResizer, DraggingPastTheLimitsMovesTheDraggedEdgesBack) {
    FakeWindow window;
    CWndResizer resizer;
    resizer.Hook(window);
    resizer.Root().SetMaxSize({363, 800});
    resizer.Root().SetMinSize({363, 450});
    const PanelSize frame{10, 30};  // the frame adds this to the client area

    // Root limits are for the client area, window limits include the frame: 363 + 10 = 373 wide,
    // and 450 + 30 = 480 to 800 + 30 = 830 high.
    const CWndResizer::SizeLimits limits = resizer.WindowLimits(frame);
    EXPECT_EQ(limits.min, (PanelSize{373, 480}));
    EXPECT_EQ(limits.max, (PanelSize{373, 830}));

    // The dragged edge gives way and the opposite one holds. In the first case 500 is wider than
    // 373, so the left edge becomes 500 - 373 = 127; in the third a height of 400 is below 480, so
    // the top becomes 700 - 480 = 220.
    const struct {
        const char* what;
        PanelRect dragged;
        int edges;
        PanelRect limited;
    } cases[] = {
        {"left edge out: it comes back", {0, 100, 500, 700}, kAnchorLeft, {127, 100, 500, 700}},
        {"right edge in: it goes back", {100, 100, 300, 700}, kAnchorRight, {100, 100, 473, 700}},
        {"top edge down too far", {100, 300, 473, 700}, kAnchorTop, {100, 220, 473, 700}},
        {"bottom-right corner too far",
         {100, 100, 600, 1000},
         kAnchorRight | kAnchorBottom,
         {100, 100, 473, 930}},
        {"within the limits: unchanged", {100, 100, 473, 700}, kAnchorBottom, {100, 100, 473, 700}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(resizer.LimitSizing(k.dragged, k.edges, frame), k.limited) << k.what;
}

}  // namespace
}  // namespace nuv
