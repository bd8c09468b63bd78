/*
 * Checks how panels keep their place in a parent that changes size, and how the panel tree
 * accepts, moves, finds and describes its members. The layout tests start from one parent and
 * child: a resize goes through the parent, and the child's resulting area is compared with numbers
 * worked out from its margins, anchor and size limits. The tree tests also pin down what a refused
 * call leaves unchanged.
 */
#include <gtest/gtest.h>

#include "layout/PanelKinds.h"

namespace nuv {
namespace {

// A parent of 200 × 100 with one child 20 px in from the left and top, 30 px from the right
// and 40 px from the bottom (150 × 40).
struct Family {
    CPanel parent{"parent", {0, 0, 200, 100}};
    // Allocated with new because AddChild hands it to the parent, which keeps its children in
    // smart pointers; a test must not delete it.
    CPanel* child = new CPanel("child", {20, 20, 170, 60});

    Family() { parent.AddChild(child); }
    // Gives the parent its new area before OnResized, so the child is placed against the new
    // edges, and returns where the child ended up.
    PanelRect After(int width, int height) {
        parent.SetArea({0, 0, width, height});
        parent.OnResized();
        return child->Area();
    }
};

TEST(Panel, AnchorWithoutARuleInADirectionFollowsTheLeftOrTop) {
    // Each direction is completed on its own: bottom alone gains left, right alone gains top, and
    // a direction that already has a rule gains nothing.
    const struct {
        int given;
        int stored;
    } cases[] = {
        {0, kAnchorLeft | kAnchorTop},
        {kAnchorBottom, kAnchorLeft | kAnchorBottom},
        {kAnchorRight, kAnchorRight | kAnchorTop},
        {kAnchorRight | kAnchorBottom, kAnchorRight | kAnchorBottom},
        {kAnchorTop | kAnchorBottom, kAnchorLeft | kAnchorTop | kAnchorBottom},
        {kAnchorLeft | kAnchorRight, kAnchorLeft | kAnchorRight | kAnchorTop},
    };
    for (const auto& k : cases) {
        CPanel panel;
        panel.SetAnchor(k.given);
        EXPECT_EQ(panel.Anchor(), k.stored) << k.given;
    }
}

TEST(Panel, ChildrenFollowTheEdgesOfTheirAnchor) {
    const struct {
        const char* what;
        // A sum of flags: left 1, top 2, right 4, bottom 8.
        int anchor;
        PanelSize min;
        PanelSize max;
        int width, height;
        // Worked from the margins 20, 20, 30 and 40. At 300 × 150 the far edges are 300 - 30 = 270
        // and 150 - 40 = 110; a child anchored right and bottom keeps its 150 × 40 and so starts
        // at 120, 70. Stretched on all sides it would be 250 × 90, which a maximum of 200 × 60
        // cuts to end at 220, 80.
        PanelRect placed;
    } cases[] = {
        {"left and top keep place and size",
         3,
         {10, 10},
         {100000, 100000},
         300,
         150,
         {20, 20, 170, 60}},
        {"right and bottom follow the far edges",
         12,
         {10, 10},
         {100000, 100000},
         300,
         150,
         {120, 70, 270, 110}},
        {"all four stretch", 15, {10, 10}, {100000, 100000}, 300, 150, {20, 20, 270, 110}},
        {"stretching stops at the maximum, far edge gives way",
         15,
         {10, 10},
         {200, 60},
         300,
         150,
         {20, 20, 220, 80}},
        {"shrinking stops at the minimum, far edge gives way",
         15,
         {140, 30},
         {100000, 100000},
         100,
         50,
         {20, 20, 160, 50}},
        {"a right-anchored child grows to its minimum leftwards",
         4 | 8,
         {160, 50},
         {100000, 100000},
         200,
         100,
         {10, 10, 170, 60}},
        {"a right-anchored child shrinks to its maximum from the right",
         4 | 8,
         {10, 10},
         {100, 30},
         200,
         100,
         {70, 30, 170, 60}},
        {"a left-anchored child is held to its limits from the left",
         1 | 2,
         {10, 50},
         {100, 100},
         200,
         100,
         {20, 20, 120, 70}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Family f;
        f.child->SetAnchor(k.anchor);
        // The maximum can go first because no row's maximum is below the default minimum of 10 ×
        // 10; the row's minimum must then fit under it.
        ASSERT_TRUE(f.child->SetMaxSize(k.max));
        ASSERT_TRUE(f.child->SetMinSize(k.min));
        EXPECT_EQ(f.After(k.width, k.height), k.placed);
    }
}

TEST(Panel, LimitsThatWouldCrossAreRefusedAndChangeNothing) {
    CPanel panel;
    ASSERT_TRUE(panel.SetMaxSize({300, 200}));
    EXPECT_FALSE(panel.SetMinSize({301, 20}));  // wider than the maximum
    EXPECT_FALSE(panel.SetMinSize({20, 201}));
    EXPECT_EQ(panel.MinSize(), (PanelSize{10, 10}));
    EXPECT_TRUE(panel.SetMinSize({300, 200}));   // equal is allowed
    // One crossing direction refuses the whole call: the height of 500 would fit, yet it is not
    // taken either.
    EXPECT_FALSE(panel.SetMaxSize({299, 500}));  // narrower than the minimum
    EXPECT_EQ(panel.MaxSize(), (PanelSize{300, 200}));
}

TEST(Panel, MarginsAreTakenWhenAddedAndAMoveLeavesTheFormerParent) {
    Family f;
    EXPECT_EQ(f.child->Margins(), (PanelMargins{20, 20, 30, 40}));

    auto* other = new CPanel("other", {10, 0, 180, 90});
    f.parent.AddChild(other);
    ASSERT_TRUE(other->AddChild(f.child));
    EXPECT_EQ(f.child->Parent(), other);
    // Both areas are measured from the same origin, not from the parent's corner: 20 - 10, 20 - 0,
    // 180 - 170 and 90 - 60.
    EXPECT_EQ(f.child->Margins(), (PanelMargins{10, 20, 10, 30}));
    ASSERT_EQ(f.parent.Children().size(), 1u);
    EXPECT_EQ(f.parent.Children()[0].get(), other);
}

TEST(Panel, AddingAPanelToItselfOrBelowItselfIsRefused) {
    Family f;
    // Accepting this would close a loop in the tree, and the parent here is a plain member of
    // Family, not a heap object that a child could own.
    EXPECT_FALSE(f.child->AddChild(&f.parent));
    EXPECT_FALSE(f.child->AddChild(f.child));
    EXPECT_FALSE(f.parent.AddChild(nullptr));
    EXPECT_EQ(f.child->Parent(), &f.parent);
    EXPECT_EQ(f.parent.Parent(), nullptr);
}

TEST(Panel, FindGoesDepthFirstIgnoresCaseAndTakesTheFirstMatch) {
    CPanel root("root", {0, 0, 100, 100});
    auto* a = new CPanel("a", {});
    auto* deep = new CPanel("Twin", {});
    auto* b = new CPanel("twin", {});
    root.AddChild(a);
    a->AddChild(deep);
    root.AddChild(b);
    // The match below the first child wins over the one directly under the root, which a search
    // level by level would have met first.
    EXPECT_EQ(root.Find("TWIN"), deep);
    EXPECT_EQ(root.Find("ROOT"), &root);
    EXPECT_EQ(root.Find("none"), nullptr);
}

TEST(Panel, DescribesItselfOnOneLine) {
    Family f;
    // Bottom alone is stored with left added, hence the 9 (1 + 8) in the text below.
    f.child->SetAnchor(kAnchorBottom);
    EXPECT_EQ(f.child->ToString(),
              "Name(child), Type(CPanel), Anchor(9), Size(w:150, h:40), "
              "Area(l:20, t:20, r:170, b:60), MinSize(w:10, h:10), "
              "MaxSize(w:100000, h:100000), Parent(parent), ChildrenCount(0)");
    EXPECT_NE(f.parent.ToString().find("Parent(NULL), ChildrenCount(1)"), std::string::npos);
    EXPECT_EQ(CUIPanel(1019, {}).GetTypeName(), "CUIPanel");
    EXPECT_EQ(CRootPanel().GetTypeName(), "CRootPanel");
    EXPECT_EQ(CGripperPanel("g", {}).GetTypeName(), "CGripperPanel");
}

}  // namespace
}  // namespace nuv
