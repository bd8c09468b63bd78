#pragma once

#include <string_view>

#include "layout/PanelKinds.h"
#include "layout/ResizerHost.h"

namespace nuv {

// Keeps a window's controls in place while the window changes size. Every control that takes
// part has a panel in a tree under the root (the client area); a layout pass places the
// panels by their anchors, margins and limits and moves the controls to them. A resize grip
// sits in the bottom-right corner.
class CWndResizer {
public:
    static constexpr std::string_view kResizeGripName = "_resizeGrip";

    CWndResizer() = default;
    CWndResizer(const CWndResizer&) = delete;
    CWndResizer& operator=(const CWndResizer&) = delete;

    // Attaches to a window: the root takes its client area and the grip (hidden) is added.
    // Refused when already attached.
    bool Hook(ResizerHost& window);
    // Detaches and deletes every panel under the root.
    void Unhook();
    bool IsHooked() const { return window_ != nullptr; }

    CRootPanel& Root() { return root_; }
    const CRootPanel& Root() const { return root_; }
    // Depth-first from the root, letter case ignored.
    CPanel* FindPanel(std::string_view name) { return root_.Find(name); }
    // The control's panel, made (at the control's present place, under the root) the first
    // time it is asked for; null when the window has no such control.
    CUIPanel* GetUIPanel(int controlId);
    // Sets a control's anchor; false when the window has no such control.
    bool SetAnchor(int controlId, int anchor);

    CGripperPanel* ResizeGrip();
    // Shows or hides the grip and has its corner repainted.
    void SetShowResizeGrip(bool show);

    // One layout pass: the root takes the client area (its size held within the root's
    // limits), the tree is placed, and the controls are moved.
    void UpdateLayout();
    // Every visible drawing panel draws itself.
    void Draw(PanelPainter& painter);

    // The window sizes that keep the client area within the root's limits; `frame` is what
    // the window's frame adds to its client area.
    struct SizeLimits {
        PanelSize min;
        PanelSize max;
    };
    SizeLimits WindowLimits(PanelSize frame) const;
    // A window rectangle being dragged to a new size, brought within those limits by moving
    // the dragged edges (`kAnchorLeft`... bits) back.
    PanelRect LimitSizing(PanelRect dragged, int draggedEdges, PanelSize frame) const;

private:
    ResizerHost* window_ = nullptr;
    CRootPanel root_;
};

}  // namespace nuv
