#pragma once

#include <optional>
#include <vector>

#include "layout/PanelGeometry.h"

namespace nuv {

// Where one control goes, by its id, in the hooked window's client coordinates.
struct ControlPlacement {
    int controlId = 0;
    PanelRect area;

    bool operator==(const ControlPlacement&) const = default;
};

// The window that a resizer lays out, as the layout engine sees it. The toolkit side
// implements it; tests record what the engine asked for.
class ResizerHost {
public:
    virtual ~ResizerHost() = default;

    // The client area (for a scrolled window: the whole scroll range, shifted by the scroll
    // position).
    virtual PanelRect ClientArea() const = 0;
    // Whether the window has this control and, if so, where it is now.
    virtual std::optional<PanelRect> ControlArea(int controlId) const = 0;
    // The size of the resize grip in the bottom-right corner.
    virtual PanelSize GripSize() const = 0;
    // Moves these controls together, then repaints the window once (without erasing it first).
    virtual void MoveControls(const std::vector<ControlPlacement>& batch) = 0;
    // Moves one control and repaints it right away.
    virtual void MoveControlNow(const ControlPlacement& placement) = 0;
    // Marks part of the window for repainting.
    virtual void Invalidate(const PanelRect& area) = 0;
};

// What a visible panel draws with while the window paints.
class PanelPainter {
public:
    virtual ~PanelPainter() = default;
    // The platform's resize grip, for a bottom-right corner.
    virtual void DrawSizeGrip(const PanelRect& area) = 0;
};

}  // namespace nuv
