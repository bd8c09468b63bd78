/*
 * Keeps a tree of panels and places it for a given area. AddChild turns the present areas into
 * margins, and OnResized turns margins, anchor and limits back into areas, so both areas must be
 * right at the moment a child joins. A parent owns its children through children_, while parent_
 * is a plain link upwards used for the loop check and for finding the window.
 */
#include "layout/CPanel.h"

#include <algorithm>
#include <cctype>

namespace nuv {

namespace {

// Names of different length never match. The casts are needed because tolower is undefined for
// negative char values.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// One axis of a rectangle, so that a single rule serves both left to right and top to bottom.
struct Span {
    int start;
    int end;
};

// One direction of a child's placement. Following both edges stretches the child between
// its margins, and the far edge gives way to the limits; following one edge keeps the
// child's length (at least its minimum, at most its maximum) from that edge.
Span PlaceSpan(int parentStart, int parentEnd, Span child, int marginStart, int marginEnd,
               bool followsStart, bool followsEnd, int minLength, int maxLength) {
    const int length = child.end - child.start;
    Span placed{};
    // In a parent of 0 to 300 with margins 10 and 20 the child gets 10 to 280. If the parent
    // shrinks to 0 to 20, that gives 10 to 0, and a minimum of 10 moves the end to 20.
    if (followsStart && followsEnd) {
        placed.start = parentStart + marginStart;
        placed.end = parentEnd - marginEnd;
        if (placed.end - placed.start < minLength)
            placed.end = placed.start + minLength;
        else if (placed.end - placed.start > maxLength)
            placed.end = placed.start + maxLength;
    } else if (followsEnd) {
        // The end is fixed first and the start follows: parent end 300, margin 20 and length 50
        // give 230 to 280. The start margin plays no part.
        placed.end = parentEnd - marginEnd;
        placed.start = placed.end - std::max(length, minLength);
        if (placed.end - placed.start > maxLength) placed.start = placed.end - maxLength;
    } else {
        // Also the rule when neither edge is followed.
        placed.start = parentStart + marginStart;
        placed.end = placed.start + std::max(length, minLength);
        if (placed.end - placed.start > maxLength) placed.end = placed.start + maxLength;
    }
    return placed;
}

}  // namespace

CPanel::~CPanel() = default;

void CPanel::OnResized() {
    for (const auto& child : children_) {
        // The new area must be stored before the child places its own children in it. It is also
        // the source of the length next time, so a length cut to a limit stays cut.
        child->area_ = PlaceChild(*child);
        child->OnResized();
    }
}

PanelRect CPanel::PlaceChild(const CPanel& child) const {
    const PanelRect& c = child.area_;
    const PanelMargins& m = child.margins_;
    const int anchor = child.anchor_;
    const Span h =
        PlaceSpan(area_.left, area_.right, {c.left, c.right}, m.left, m.right, anchor & kAnchorLeft,
                  anchor & kAnchorRight, child.minSize_.width, child.maxSize_.width);
    const Span v =
        PlaceSpan(area_.top, area_.bottom, {c.top, c.bottom}, m.top, m.bottom, anchor & kAnchorTop,
                  anchor & kAnchorBottom, child.minSize_.height, child.maxSize_.height);
    return {h.start, v.start, h.end, v.end};
}

bool CPanel::AddChild(CPanel* panel) {
    if (!panel) return false;
    // Walks from this panel up to the root, which catches the panel itself and every ancestor.
    for (const CPanel* p = this; p; p = p->parent_)
        if (p == panel) return false;
    // The former parent has to give up ownership before children_ takes it, or two owners would
    // delete the panel. Adding a present child again moves it to the end with fresh margins.
    if (panel->parent_ && !panel->parent_->RemoveChild(panel)) return false;
    // A child at 200 to 280 in a parent of 0 to 300 gets margins 200 and 20; one that sticks out
    // gets a negative margin.
    panel->margins_ = {panel->area_.left - area_.left, panel->area_.top - area_.top,
                       area_.right - panel->area_.right, area_.bottom - panel->area_.bottom};
    panel->parent_ = this;
    children_.emplace_back(panel);
    return true;
}

bool CPanel::RemoveChild(CPanel* panel) {
    const auto it = std::find_if(children_.begin(), children_.end(),
                                 [panel](const auto& child) { return child.get() == panel; });
    if (it == children_.end()) return false;
    it->release();  // the caller owns it now
    children_.erase(it);
    panel->parent_ = nullptr;
    return true;
}

void CPanel::SetAnchor(int anchor) {
    // Bottom alone (8) becomes bottom and left (9); 0 becomes left and top (3).
    if (!(anchor & (kAnchorTop | kAnchorBottom))) anchor |= kAnchorTop;
    if (!(anchor & (kAnchorLeft | kAnchorRight))) anchor |= kAnchorLeft;
    anchor_ = anchor;
}

bool CPanel::SetMinSize(PanelSize size) {
    // Keeps minimum <= maximum, which std::clamp in CWndResizer relies on. To raise both past the
    // present maximum, set the maximum first. The area itself changes at the next layout.
    if (size.width > maxSize_.width || size.height > maxSize_.height) return false;
    minSize_ = size;
    return true;
}

bool CPanel::SetMaxSize(PanelSize size) {
    if (size.width < minSize_.width || size.height < minSize_.height) return false;
    maxSize_ = size;
    return true;
}

std::string CPanel::ToString() const {
    const auto n = [](int value) { return std::to_string(value); };
    return "Name(" + name_ + "), Type(" + GetTypeName() + "), Anchor(" + n(anchor_) +
           "), Size(w:" + n(area_.Width()) + ", h:" + n(area_.Height()) +
           "), Area(l:" + n(area_.left) + ", t:" + n(area_.top) + ", r:" + n(area_.right) +
           ", b:" + n(area_.bottom) + "), MinSize(w:" + n(minSize_.width) +
           ", h:" + n(minSize_.height) + "), MaxSize(w:" + n(maxSize_.width) +
           ", h:" + n(maxSize_.height) + "), Parent(" +
           (parent_ ? parent_->name_ : std::string("NULL")) + "), ChildrenCount(" +
           n(static_cast<int>(children_.size())) + ")";
}

ResizerHost* CPanel::GetHookedWnd() const {
    // Climbs to the root, whose override holds the window; in a tree without such a root the
    // result is null.
    return parent_ ? parent_->GetHookedWnd() : nullptr;
}

CPanel* CPanel::Find(std::string_view name) {
    if (SameNameIgnoringCase(name_, name)) return this;
    for (const auto& child : children_)
        if (CPanel* found = child->Find(name)) return found;
    return nullptr;
}

void CPanel::ForEach(const std::function<void(CPanel&)>& visit) {
    visit(*this);
    // The visitor must not add or remove children of a panel being walked, since that would
    // invalidate this loop.
    for (const auto& child : children_) child->ForEach(visit);
}

}  // namespace nuv
