/*
 * Links a panel tree to a window: Hook sets up the root and the grip, GetUIPanel adds controls on
 * demand, and UpdateLayout places the tree and passes the resulting areas back to the window.
 * Sizes are held to the root's limits both in the layout and in LimitSizing, which works on the
 * window's outer rectangle.
 */
#include "layout/CWndResizer.h"

#include <algorithm>
#include <string>

namespace nuv {

bool CWndResizer::Hook(ResizerHost& window) {
    if (window_) return false;
    window_ = &window;
    // Must come before AddChild, which measures the grip's margins against this area.
    root_.SetArea(window.ClientArea());
    root_.SetHookedWnd(&window);

    const PanelRect client = root_.Area();
    const PanelSize grip = window.GripSize();
    // A 16 by 16 grip in a 300 by 200 client area starts at 284, 184. Its right and bottom margins
    // are 0, so it stays in the corner.
    auto* gripper = new CGripperPanel(
        std::string(kResizeGripName),
        {client.right - grip.width, client.bottom - grip.height, client.right, client.bottom});
    gripper->SetAnchor(kAnchorRight | kAnchorBottom);
    root_.AddChild(gripper);
    return true;
}

void CWndResizer::Unhook() {
    // Pointers handed out by GetUIPanel or ResizeGrip dangle after this. The root's own limits
    // stay for the next Hook.
    root_.Clear();
    root_.SetHookedWnd(nullptr);
    window_ = nullptr;
}

CUIPanel* CWndResizer::GetUIPanel(int controlId) {
    const std::string name = std::to_string(controlId);
    // A panel of another kind with this name gives null, not a second panel.
    if (CPanel* found = root_.Find(name)) return dynamic_cast<CUIPanel*>(found);
    if (!window_) return nullptr;
    const std::optional<PanelRect> area = window_->ControlArea(controlId);
    if (!area) return nullptr;
    // The margins are taken against the root's area from Hook or the last layout, so a control
    // should be asked for before the window changes size.
    auto* panel = new CUIPanel(controlId, *area);
    root_.AddChild(panel);
    return panel;
}

bool CWndResizer::SetAnchor(int controlId, int anchor) {
    CUIPanel* panel = GetUIPanel(controlId);
    if (!panel) return false;
    panel->SetAnchor(anchor);
    return true;
}

CGripperPanel* CWndResizer::ResizeGrip() {
    return dynamic_cast<CGripperPanel*>(root_.Find(kResizeGripName));
}

void CWndResizer::SetShowResizeGrip(bool show) {
    CGripperPanel* grip = ResizeGrip();
    if (!grip) return;
    grip->SetVisible(show);
    if (window_) window_->Invalidate(grip->Area());
}

void CWndResizer::UpdateLayout() {
    if (!window_) return;
    PanelRect area = window_->ClientArea();
    const PanelSize min = root_.MinSize();
    const PanelSize max = root_.MaxSize();
    // A client area narrower than the minimum leaves the root wider than the window, so controls
    // run past the edge and are not squeezed further.
    area.right = area.left + std::clamp(area.Width(), min.width, max.width);
    area.bottom = area.top + std::clamp(area.Height(), min.height, max.height);
    root_.SetArea(area);
    root_.OnResized();

    std::vector<ControlPlacement> batch;
    std::vector<ControlPlacement> atOnce;
    // Collected only after the whole tree is placed, so each control is reported with its final
    // area.
    root_.ForEach([&](CPanel& panel) {
        if (const auto* control = dynamic_cast<const CUIPanel*>(&panel))
            (control->MoveAtOnce() ? atOnce : batch)
                .push_back({control->ControlId(), control->Area()});
    });
    if (!batch.empty()) window_->MoveControls(batch);
    for (const ControlPlacement& placement : atOnce) window_->MoveControlNow(placement);
}

void CWndResizer::Draw(PanelPainter& painter) {
    root_.ForEach([&](CPanel& panel) {
        if (const auto* visual = dynamic_cast<const CVisualPanel*>(&panel))
            if (visual->IsVisible()) visual->Draw(painter);
    });
}

CWndResizer::SizeLimits CWndResizer::WindowLimits(PanelSize frame) const {
    const PanelSize min = root_.MinSize();
    const PanelSize max = root_.MaxSize();
    // With a minimum of 10 by 10 and a frame of 16 by 39, the smallest window is 26 by 49.
    return {{min.width + frame.width, min.height + frame.height},
            {max.width + frame.width, max.height + frame.height}};
}

PanelRect CWndResizer::LimitSizing(PanelRect dragged, int draggedEdges, PanelSize frame) const {
    const SizeLimits limits = WindowLimits(frame);
    const int width = std::clamp(dragged.Width(), limits.min.width, limits.max.width);
    if (width != dragged.Width()) {
        // The edge opposite the dragged one stays put: left 290, right 300 and a least width of 26
        // move left back to 274. Without the left bit, the right edge gives way.
        if (draggedEdges & kAnchorLeft)
            dragged.left = dragged.right - width;
        else
            dragged.right = dragged.left + width;
    }
    const int height = std::clamp(dragged.Height(), limits.min.height, limits.max.height);
    if (height != dragged.Height()) {
        if (draggedEdges & kAnchorTop)
            dragged.top = dragged.bottom - height;
        else
            dragged.bottom = dragged.top + height;
    }
    return dragged;
}

}  // namespace nuv
