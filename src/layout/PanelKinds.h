#pragma once

#include "layout/CPanel.h"

// The kinds of panel a resizer builds: the root that knows the window, a control's panel,
// and panels that draw something themselves (the resize grip).
namespace nuv {

class PanelPainter;

// The top of the tree; its area is the window's client area.
class CRootPanel final : public CPanel {
public:
    CRootPanel() : CPanel("_root", {}) {}

    std::string GetTypeName() const override { return "CRootPanel"; }
    ResizerHost* GetHookedWnd() const override { return hookedWnd_; }
    void SetHookedWnd(ResizerHost* window) { hookedWnd_ = window; }
    // Deletes every panel under the root.
    void Clear() { DeleteChildren(); }

private:
    ResizerHost* hookedWnd_ = nullptr;
};

// A control of the window, named by its decimal id.
class CUIPanel final : public CPanel {
public:
    CUIPanel(int controlId, const PanelRect& area)
        : CPanel(std::to_string(controlId), area), controlId_(controlId) {}

    std::string GetTypeName() const override { return "CUIPanel"; }
    int ControlId() const { return controlId_; }
    // Off: the control moves in the window's one batch of moves. On: it moves and repaints
    // on its own after the batch.
    bool MoveAtOnce() const { return moveAtOnce_; }
    void SetMoveAtOnce(bool atOnce) { moveAtOnce_ = atOnce; }

private:
    int controlId_;
    bool moveAtOnce_ = false;
};

// A panel that paints itself into the window while it is visible; a move repaints both the
// place it left and the one it took.
class CVisualPanel : public CPanel {
public:
    CVisualPanel(std::string name, const PanelRect& area)
        : CPanel(std::move(name), area), previousArea_(area) {}

    void OnResized() override;
    std::string GetTypeName() const override { return "CVisualPanel"; }
    virtual void Draw(PanelPainter& /*painter*/) const {}

    bool IsVisible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }

private:
    bool visible_ = false;
    PanelRect previousArea_;
};

// The resize grip in the window's bottom-right corner.
class CGripperPanel final : public CVisualPanel {
public:
    using CVisualPanel::CVisualPanel;

    std::string GetTypeName() const override { return "CGripperPanel"; }
    void Draw(PanelPainter& painter) const override;
};

}  // namespace nuv
